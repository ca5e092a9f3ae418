#!/usr/bin/env python3
"""The exports against the report: the example scripts examples/dipper.inp and
examples/dipper_design.inp are run with --json and --csv, and every number the report prints in its
estimate tables, log-likelihood lines, model tables and model-averaged tables must be the JSON's and
the CSV's, printed the report's way; the CSV tables must hold the JSON's numbers to the last bit.
Independently of the program: the Akaike weights of each model table sum to 1, every model-averaged
estimate and its unconditional standard error are recomputed from the models' position values and
the weights, AICc from AIC, K and n, and the limits on the logit scale from the estimate and its
standard error. The report must not change when the exports are asked for (dates and CPU times
aside).

    exports_check.py BRANTOLEX SOURCE_DIR

Exit status 0 when everything holds; otherwise each failure is printed and the status is 1.
"""
import csv
import json
import math
import os
import re
import subprocess
import sys
import tempfile

FAILURES = []


def fail(where, text):
    FAILURES.append(f"{where}: {text}")


# ----- running the program -----------------------------------------------------------------------


def run(binary, script, folder, exports):
    """Runs the program on script (where it stands) with the report out.txt in folder."""
    args = [binary]
    if exports:
        args += ["--json", "out.json", "--csv", "csv"]
    args += [script, "out.txt"]
    done = subprocess.run(args, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(args)} ended with status {done.returncode}:\n{done.stderr}")
    with open(os.path.join(folder, "out.txt"), encoding="utf-8", errors="replace") as f:
        return f.read()


def normalize(report):
    report = re.sub(r"[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4},", "<DATE>,", report)
    return re.sub(r"(CPU time in (seconds|minutes) for [a-z ]+ was) +-?[0-9]+\.[0-9]{2}", r"\1 <T>", report)


def strict_json(path):
    def refuse(name):
        raise ValueError(f"{name} is not JSON")

    with open(path, encoding="utf-8") as f:
        return json.load(f, parse_constant=refuse)


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


# ----- numbers as the report prints them ---------------------------------------------------------


def value(obj, key):
    """A number of the JSON: null with a "nonfinite" entry is that value; null alone is None."""
    v = obj.get(key)
    if v is None and key in obj.get("nonfinite", {}):
        return {"nan": math.nan, "inf": math.inf, "-inf": -math.inf}[obj["nonfinite"][key]]
    return v


def csvnumber(text):
    """A number of a CSV table: empty is None, NaN/Inf/-Inf as R writes them."""
    if text == "":
        return None
    return float(text)


def printed(v, fmt):
    if v is None:
        return "<none>"
    if math.isnan(v):
        return "nan"
    return fmt % v


def same_printed(where, token, v, fmt):
    # C prints a NaN as "nan" or "-nan"; either is the NaN.
    if token in ("nan", "-nan"):
        token = "nan"
    shown = printed(v, fmt).strip()
    if shown != token:
        fail(where, f"the report prints {token}, the export holds {v!r} ({shown})")


def same_bits(where, a, b):
    if a is None or b is None:
        ok = a is None and b is None
    elif isinstance(a, float) and math.isnan(a):
        ok = isinstance(b, float) and math.isnan(b)
    else:
        ok = a == b
    if not ok:
        fail(where, f"JSON {a!r}, CSV {b!r}")


def close(where, a, b, tol=1e-12):
    if a is None or b is None or not abs(a - b) <= tol * max(1.0, abs(a), abs(b)):
        fail(where, f"{a!r} != {b!r} (recomputed)")


# ----- the report's tables -----------------------------------------------------------------------

ROW = re.compile(r"^\s*(\d+)\s(.*?)\s*(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s*$")
LOGLIK = re.compile(r"Log-likelihood =\s*(\S+)\s+Akaike Information Criterion =\s*(\S+)")


def report_fits(report):
    """Per fit, in order: its estimate tables ("beta" or "real", rows) and its log-likelihood line."""
    fits, tables = [], []
    lines = report.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        if "95% Confidence Interval" in line:
            kind = "beta" if "Beta" in lines[i + 1] else "real"
            rows = []
            i += 3
            while i < len(lines) and ROW.match(lines[i]):
                rows.append(ROW.match(lines[i]).groups())
                i += 1
            tables.append((kind, rows))
            continue
        m = LOGLIK.search(line)
        if m:
            fits.append({"tables": tables, "loglik": m.group(1), "aic": m.group(2)})
            tables = []
        i += 1
    return fits


def report_blocks(report, title, skip, end):
    """The rows of every table that begins with a line starting with title, skip lines on."""
    blocks = []
    lines = report.splitlines()
    for i, line in enumerate(lines):
        if line.startswith(title):
            rows = []
            for row in lines[i + 1 + skip:]:
                if end(row):
                    break
                rows.append(row)
            blocks.append(rows)
    return blocks


# ----- the checks --------------------------------------------------------------------------------


def check_example(binary, source, name):
    script = os.path.join(source, "examples", name)
    with tempfile.TemporaryDirectory() as plain, tempfile.TemporaryDirectory() as work:
        without = run(binary, script, plain, exports=False)
        report = run(binary, script, work, exports=True)
        if normalize(report) != normalize(without):
            fail(name, "the report differs when the exports are written")
        doc = strict_json(os.path.join(work, "out.json"))
        models_csv = read_csv(os.path.join(work, "csv", "models.csv"))
        estimates_csv = read_csv(os.path.join(work, "csv", "estimates.csv"))
        averages_path = os.path.join(work, "csv", "averages.csv")
        averaged_any = any(t["averaged"] for t in doc["tests"])
        if os.path.exists(averages_path) != averaged_any:
            fail(name, "averages.csv is written exactly when a PROC TEST averaged")
        averages_csv = read_csv(averages_path) if averaged_any else []

    where = name
    for key, want in (("schema", "brantolex-results"), ("schema_version", 1), ("program", "brantolex"),
                      ("script", script), ("report", "out.txt")):
        if doc.get(key) != want:
            fail(where, f"{key} is {doc.get(key)!r}, not {want!r}")
    animals = doc["study"]["animals"]
    models = doc["models"]

    # The fits: the report's tables and lines against the JSON and the CSV.
    fits = report_fits(report)
    if len(fits) != len(models):
        fail(where, f"the report shows {len(fits)} fits, the JSON {len(models)}")
    csv_models = {int(r["fit"]): r for r in models_csv}
    csv_estimates = {(int(r["fit"]), r["type"], int(r["index"])): r for r in estimates_csv}
    if len(models_csv) != len(models):
        fail(where, f"models.csv has {len(models_csv)} rows, the JSON {len(models)} models")
    expected_rows = sum(len(m["reals"]) + len(m["betas"]) for m in models)
    if len(estimates_csv) != expected_rows:
        fail(where, f"estimates.csv has {len(estimates_csv)} rows, the JSON {expected_rows} parameters")

    for fit, model in zip(fits, models):
        at = f"{where}, model {model['name']}"
        row = csv_models.get(model["fit"], {})
        same_printed(at + ", log-likelihood", fit["loglik"], value(model, "log_likelihood"), "%14.8f")
        same_printed(at + ", AIC", fit["aic"], value(model, "aic"), "%14.8f")
        for key, column in (("log_likelihood", "log_likelihood"), ("aic", "aic"), ("aicc", "aicc"),
                            ("function_value", "function_value")):
            same_bits(f"{at}, models.csv {column}", value(model, key), csvnumber(row.get(column, "")))
        for key, column in (("number", "number"), ("k", "k"), ("error_return", "error_return"),
                            ("significant_digits", "digits"), ("evaluations", "evaluations")):
            same_bits(f"{at}, models.csv {column}", model[key], int(row.get(column, "-1")))
        for key in ("name", "link", "design", "variance"):
            same_bits(f"{at}, models.csv {key}", model[key], row.get(key))
        k = model["k"]
        close(at + ", AICc", value(model, "aicc"), value(model, "aic") + 2 * k * (k + 1) / (animals - k - 1))
        gof = model["goodness_of_fit"] or {}
        for key, column in (("g", "g"), ("g_df", "g_df"), ("g_p", "g_p"), ("pooled_chisq", "pooled_chisq"),
                            ("pooled_df", "pooled_df"), ("pooled_p", "pooled_p")):
            same_bits(f"{at}, models.csv {column}", value(gof, key), csvnumber(row.get(column, "")))

        # The estimate tables: an identity design's reals, a design matrix's betas then reals.
        want = [("real", model["reals"])] if model["design"] == "identity" else [("beta", model["betas"]),
                                                                                 ("real", model["reals"])]
        kinds = [kind for kind, _ in fit["tables"]]
        if kinds != [kind for kind, _ in want]:
            fail(at, f"the report's estimate tables are {kinds}")
            continue
        for (kind, rows), (_, params) in zip(fit["tables"], want):
            if len(rows) != len(params):
                fail(at, f"the report's {kind} table has {len(rows)} rows, the JSON {len(params)}")
                continue
            # Estimates %.6f; the rest %.6g, except the delta-method table of a design matrix.
            rest = "%.6f" if kind == "real" and model["design"] == "matrix" else "%.6g"
            for (index, label, est, se, lower, upper), p in zip(rows, params):
                here = f"{at}, {kind} {index}"
                if int(index) != p["index"] or label.strip() != p["label"].strip():
                    fail(here, f"report row {index} {label!r}, JSON {p['index']} {p['label']!r}")
                crow = csv_estimates.get((model["fit"], kind, p["index"]))
                if crow is None:
                    fail(here, "no row in estimates.csv")
                    crow = {}
                for token, key, fmt in ((est, "estimate", "%.6f"), (se, "se", rest), (lower, "lower", rest),
                                        (upper, "upper", rest)):
                    same_printed(f"{here} {key}", token, value(p, key), fmt)
                    same_bits(f"{here} {key} (CSV)", value(p, key), csvnumber(crow.get(key, "")))
                if crow and crow["label"] != p["label"]:
                    fail(here, f"estimates.csv label {crow['label']!r}")
                if kind == "real":
                    for key in ("logit_lower", "logit_upper"):
                        same_bits(f"{here} {key} (CSV)", value(p, key), csvnumber(crow.get(key, "")))
                    for key in ("kind", "sex", "occasion"):
                        v = p[key]
                        same_bits(f"{here} {key} (CSV)", "" if v is None else str(v), crow.get(key))
                    check_logit(here, p)

    check_tests(where, report, doc, models, csv_models, averages_csv)


def check_logit(where, p):
    est, se = value(p, "estimate"), value(p, "se")
    if 0 < est < 1 and math.isfinite(se):
        x = math.log(est / (1 - est))
        half = 1.96 * se / (est * (1 - est))
        close(where + " logit_lower", value(p, "logit_lower"), 1 / (1 + math.exp(-(x - half))))
        close(where + " logit_upper", value(p, "logit_upper"), 1 / (1 + math.exp(-(x + half))))
    elif p["logit_lower"] is not None or p["logit_upper"] is not None:
        fail(where, "logit limits where none are defined")


def check_tests(where, report, doc, models, csv_models, averages_csv):
    tests = doc["tests"]
    compared = [t for t in tests if t["model_table"]]
    tables = report_blocks(report, "  Model table:", 2, lambda r: r.startswith("  Number of models:"))
    if len(tables) != len(compared):
        fail(where, f"the report shows {len(tables)} model tables, the JSON {len(compared)}")
    last = {}  # fit -> (test number, model table row): the last comparison of each fit
    for test in tests:
        for row in test["model_table"]:
            if row["fit"] is not None:
                last[row["fit"]] = (test["number"], row)

    for rows, test in zip(tables, compared):
        at = f"{where}, test {test['number']}"
        given = test["c_given"]
        if len(rows) != len(test["model_table"]):
            fail(at, f"the report's model table has {len(rows)} rows, the JSON {len(test['model_table'])}")
            continue
        for line, m in zip(rows, test["model_table"]):
            fields = line.split()
            numbers = fields[-10:] if given else fields[-6:]
            name = " ".join(fields[: len(fields) - len(numbers)])
            here = f"{at}, model table {m['name']}"
            if name != m["name"] or int(numbers[0]) != m["k"] or int(numbers[1]) != m["estimable"]:
                fail(here, f"report row {line.strip()!r}")
            shown = [("aicc", "%.6f"), ("delta_aicc", "%.6f"), ("weight", "%.6f"), ("evidence_ratio", "%.3g")]
            if given:
                shown += [("qaicc", "%.6f"), ("delta_qaicc", "%.6f"), ("qaicc_weight", "%.6f"),
                          ("qaicc_evidence_ratio", "%.3g")]
            for token, (key, fmt) in zip(numbers[2:], shown):
                same_printed(f"{here} {key}", token, value(m, key), fmt)
            if m["fit"] is not None:
                same_bits(f"{here} AICc of the fit", value(m, "aicc"), value(models[m["fit"] - 1], "aicc"))
                row = csv_models[m["fit"]]
                number, lastrow = last[m["fit"]]
                if lastrow is m:
                    same_bits(f"{here} models.csv test", str(number), row["test"])
                    for key in ("delta_aicc", "weight", "evidence_ratio"):
                        same_bits(f"{here} models.csv {key}", value(m, key), csvnumber(row[key]))
        for key in ("weight", "qaicc_weight") if given else ("weight",):
            total = sum(value(m, key) for m in test["model_table"])
            if abs(total - 1) > 1e-12:
                fail(at, f"the {key}s sum to {total!r}")

    # A fit no PROC TEST compared has no model-table cells in models.csv.
    for model in models:
        if model["fit"] not in last:
            row = csv_models[model["fit"]]
            for key in ("test", "delta_aicc", "weight", "evidence_ratio"):
                if row[key] != "":
                    fail(f"{where}, model {model['name']}", f"models.csv {key} is {row[key]!r} for a fit no test compared")

    # The model-averaged tables.
    averaging = [t for t in tests if t["averaged"]]
    blocks = report_blocks(report, "  Model-averaged real parameters:", 3, lambda r: not r.startswith("  ") or
                           len(r.split()) < 6)
    if len(blocks) != len(averaging):
        fail(where, f"the report shows {len(blocks)} model-averaged tables, the JSON {len(averaging)}")
    csv_averages = {}
    for r in averages_csv:
        csv_averages.setdefault(int(r["test"]), []).append(r)
    for rows, test in zip(blocks, averaging):
        at = f"{where}, test {test['number']}"
        crows = csv_averages.get(test["number"], [])
        if not (len(rows) == len(test["averaged"]) == len(crows)):
            fail(at, f"averaged rows: report {len(rows)}, JSON {len(test['averaged'])}, CSV {len(crows)}")
            continue
        for line, a, c in zip(rows, test["averaged"], crows):
            fields = line.split()
            label, numbers = " ".join(fields[:-5]), fields[-5:]
            here = f"{at}, averaged {a['label']}"
            if label != a["label"] or c["label"] != a["label"] or int(numbers[4]) != a["models"]:
                fail(here, f"report row {line.strip()!r}, CSV {c['label']!r}")
            for token, key in zip(numbers[:4], ("estimate", "se", "lower", "upper")):
                same_printed(f"{here} {key}", token, value(a, key), "%.6f")
                same_bits(f"{here} {key} (CSV)", value(a, key), csvnumber(c[key]))
            recompute_average(here, test, models, a)


def recompute_average(where, test, models, a):
    """sum w_i theta_i and sum w_i sqrt(var_i c + (theta_i - mean)^2) over the models that hold
    the position, their weights from the model table made to sum to 1 among them."""
    given = test["c_given"]
    inflate = test["c"] if given else 1.0
    terms = []
    for m in test["model_table"]:
        if m["fit"] is None:
            continue
        w = value(m, "qaicc_weight" if given else "weight")
        for p in models[m["fit"] - 1]["positions"]:
            if (p["kind"], p["sex"], p["occasion"]) == (a["kind"], a["sex"], a["occasion"]):
                terms.append((w, p["estimate"], p["se"]))
    if len(terms) != a["models"]:
        fail(where, f"{len(terms)} models hold the position, the JSON says {a['models']}")
        return
    total = sum(w for w, _, _ in terms)
    mean = sum(w / total * e for w, e, _ in terms)
    se = sum(w / total * math.sqrt(s * s * inflate + (e - mean) ** 2) for w, e, s in terms)
    close(where + " estimate", value(a, "estimate"), mean)
    close(where + " unconditional se", value(a, "se"), se)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    binary, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for name in ("dipper.inp", "dipper_design.inp"):
        check_example(binary, source, name)
    if FAILURES:
        print(f"{len(FAILURES)} failures:")
        for f in FAILURES:
            print("  " + f)
        return 1
    print("exports match the reports")
    return 0


if __name__ == "__main__":
    sys.exit(main())
