#!/usr/bin/env python3
"""The exports against the report: the example scripts examples/dipper.inp and
examples/dipper_design.inp, and a dipper script with random starts and a parametric bootstrap
(INFERENCE below), are run with --json and --csv, and every number the report prints in its
estimate tables, log-likelihood lines, identifiability, multiple-starts and bootstrap sections,
model tables and model-averaged tables must be the JSON's and the CSV's, printed the report's way;
the CSV tables must hold the JSON's numbers to the last bit. Independently of the program: the
Akaike weights of each model table sum to 1, every model-averaged estimate and its unconditional
standard error are recomputed from the models' position values and the weights, AICc from AIC, K
and n, the limits on the logit scale from the estimate and its standard error, the estimable count
from the eigenvalues, the best function value and the count that reached it from the starts'
values, and the bootstrap's mean, quantiles, c-hat and P from its deviances. The report must not
change when the exports are asked for (dates and CPU times aside).

    exports_check.py BRANTOLEX SOURCE_DIR

Exit status 0 when everything holds; otherwise each failure is printed and the status is 1.
"""
import csv
import hashlib
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

FAILURES = []

# The dipper study with random starts and a parametric bootstrap on the sex model, and survival and
# capture by sex and year, where the last survival and capture of each sex are confounded and a
# capture probability lies at 1.
INFERENCE = """PROC MODEL NYRS=7 DATA=dipper.csv;
PROC ESTIMATE NAME=SEX STARTS=3 SEED=1 BOOTSTRAP=20 SEED=1;
MODEL PHI(sex) P(sex) PI(.) DLTA(=1);
PROC ESTIMATE NAME=SEXTIMEP;
MODEL PHI(sex*time) P(sex*time) PI(.) DLTA(=1);
PROC STOP;
"""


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
    report = re.sub(r"[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}", "<DATE>", report)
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
# A parameter set aside from the variance: its estimate, and the reason in place of the rest.
ASIDE = re.compile(r"^\s*(\d+)\s(.*?)\s*(\S+)   set aside: .*$")
LOGLIK = re.compile(r"Log-likelihood =\s*(\S+)\s+Akaike Information Criterion =\s*(\S+)")


def report_fits(report):
    """Per fit, in order: its estimate tables ("beta" or "real", rows), its log-likelihood line and
    its text (from the end of the previous fit)."""
    fits, tables = [], []
    lines = report.splitlines()
    i = start = 0
    while i < len(lines):
        line = lines[i]
        if "95% Confidence Interval" in line:
            kind = "beta" if "Beta" in lines[i + 1] else "real"
            rows = []
            i += 3
            while i < len(lines) and (ASIDE.match(lines[i]) or ROW.match(lines[i])):
                aside = ASIDE.match(lines[i])
                rows.append(aside.groups() + (None, None, None) if aside else ROW.match(lines[i]).groups())
                i += 1
            tables.append((kind, rows))
            continue
        m = LOGLIK.search(line)
        if m:
            fits.append({"tables": tables, "loglik": m.group(1), "aic": m.group(2),
                         "text": "\n".join(lines[start:i + 1])})
            tables = []
            start = i + 1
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


def check_example(binary, script, name):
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
    for key, want in (("schema", "brantolex-results"), ("schema_version", 3), ("program", "brantolex"),
                      ("script", script), ("report", "out.txt")):
        if doc.get(key) != want:
            fail(where, f"{key} is {doc.get(key)!r}, not {want!r}")
    # The run's identity: the script's SHA-256 as any tool computes it, one data digest per PROC MODEL.
    with open(script, "rb") as text:
        digest = hashlib.sha256(text.read()).hexdigest()
    if doc["run"]["script_sha256"] != digest:
        fail(where, f"run.script_sha256 is {doc['run']['script_sha256']!r}, not the script's {digest!r}")
    if len(doc["run"]["data_sha256"]) != report.count("PROC MODEL"):
        fail(where, "run.data_sha256 does not hold one digest per PROC MODEL")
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
        for key in ("name", "link", "design", "variance", "sex_record"):
            same_bits(f"{at}, models.csv {key}", model[key], row.get(key))
        # The sex is recorded per animal exactly when the data are the 0/1 histories of dipper.csv.
        record = "animal" if "DATA=dipper.csv" in open(script).read() else "capture"
        same_bits(f"{at}, sex_record", model["sex_record"], record)
        same_bits(f"{at}, the study's sex_record", doc["study"]["sex_record"], record)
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
                if se is None:
                    # Set aside: flagged in the JSON and the CSV, standard error and limits 0.
                    if not p.get("flag"):
                        fail(here, "the report sets it aside, the JSON has no flag")
                    same_bits(f"{here} flag (CSV)", p.get("flag"), crow.get("flag"))
                    for key in ("se", "lower", "upper"):
                        same_bits(f"{here} {key}", value(p, key), 0.0)
                for token, key, fmt in ((est, "estimate", "%.6f"), (se, "se", rest), (lower, "lower", rest),
                                        (upper, "upper", rest)):
                    if token is None:
                        continue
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

        check_identifiability(at, fit["text"], model, row)
        check_starts(at, fit["text"], model)
        check_bootstrap(at, fit["text"], model, row)

    check_tests(where, report, doc, models, csv_models, averages_csv)


def expit(x):
    # exp(-x) overflows for x below about -709, where the value is 0 as C computes it.
    return 0.0 if x < -700 else 1 / (1 + math.exp(-x))


def check_logit(where, p):
    est, se = value(p, "estimate"), value(p, "se")
    if 0 < est < 1 and math.isfinite(se):
        x = math.log(est / (1 - est))
        half = 1.96 * se / (est * (1 - est))
        close(where + " logit_lower", value(p, "logit_lower"), expit(x - half))
        close(where + " logit_upper", value(p, "logit_upper"), expit(x + half))
    elif p["logit_lower"] is not None or p["logit_upper"] is not None:
        fail(where, "logit limits where none are defined")


def joined(names):
    """Names as the report lists them: "A", "A and B", "A, B and C"."""
    return names[0] if len(names) == 1 else ", ".join(names[:-1]) + " and " + names[-1]


def flat(text):
    return " ".join(text.split())


IDENT = re.compile(r"Identifiability: (\d+) of (\d+) working parameters estimable \(eigenvalues of the information "
                   r"matrix above 1e-07 of the largest; the smallest is (\S+) of it\)\.")
CONFOUNDED = re.compile(r"^   (.*?) (is not estimable: the data say nothing of it|are confounded: only a combination "
                        r"is estimable)\.$", re.M)
BOUNDARY = re.compile(r"^   At a boundary: (.*)\.$", re.M)


def check_identifiability(at, text, model, row):
    ident = model["identifiability"]
    eigen, k = ident["eigenvalues"], model["k"]
    here = at + ", identifiability"
    m = IDENT.search(flat(text))
    if k == 0:
        if eigen or ident["estimable"] != 0:
            fail(here, f"K is 0 but the JSON holds {ident!r}")
        return
    if m is None:
        if "no eigenvalues" not in text or eigen or ident["estimable"] is not None:
            fail(here, f"the report's section and the JSON's {ident!r} disagree")
        return
    estimable, total, smallest = int(m.group(1)), int(m.group(2)), m.group(3)
    if (estimable, total) != (ident["estimable"], k) or len(eigen) != k:
        fail(here, f"the report says {estimable} of {total}, the JSON {ident['estimable']} of {len(eigen)} (K {k})")
    if any(a < b for a, b in zip(eigen, eigen[1:])):
        fail(here, "the eigenvalues are not largest first")
    largest = max(eigen[0], 0.0)
    if sum(1 for e in eigen if e > 1e-7 * largest) != ident["estimable"]:
        fail(here, f"{ident['estimable']} estimable, but the eigenvalues {eigen!r} say otherwise")
    same_printed(here + " smallest ratio", smallest, eigen[-1] / largest if largest > 0 else 0.0, "%.3g")
    # A group for each eigenvalue not above the threshold, but none for a parameter that enters no
    # cell probability (the report names those on a line of their own).
    if len(ident["confounded"]) > k - ident["estimable"]:
        fail(here, f"{len(ident['confounded'])} groups of confounded parameters for {k - ident['estimable']} "
                   "eigenvalues not above the threshold")
    printed_groups = [g for g, _ in CONFOUNDED.findall(text)]
    want = [joined(g) for g in ident["confounded"] if g]
    if printed_groups != want:
        fail(here, f"the report names {printed_groups!r}, the JSON {want!r}")
    b = BOUNDARY.findall(text)
    want = [joined(ident["boundary"])] if ident["boundary"] else []
    if b != want:
        fail(here, f"the report's boundary {b!r}, the JSON's {want!r}")
    same_bits(here + ", models.csv estimable", ident["estimable"], int(row["estimable"]) if row.get("estimable") else None)


STARTS = re.compile(r"Multiple starts: the given start and (\d+) random ones \(SEED=(\d+)\): (\d+) of (\d+) reached "
                    r"the best function value +(\S+) \(within (\S+)\)(?:; (\d+) could not be evaluated)?\.")
KEPT = re.compile(r"random start (\d+) reached a lower function value \((\S+)\) than the given starting values "
                  r"\((\S+)\): its estimates are kept")


def check_starts(at, text, model):
    s = model["starts"]
    here = at + ", starts"
    m = STARTS.search(flat(text))
    if s is None or m is None:
        if (s is None) != (m is None):
            fail(here, f"the report's section and the JSON's {s!r} disagree")
        return
    count, seed, reached, fits, best, tolerance, failed = m.groups()
    for token, key in ((count, "count"), (seed, "seed"), (reached, "reached"), (failed or "0", "failed")):
        if int(token) != s[key]:
            fail(here, f"{key}: the report says {token}, the JSON {s[key]!r}")
    if int(fits) != s["count"] + 1:
        fail(here, f"the report counts {fits} fits")
    same_printed(here + " best", best, value(s, "best"), "%14.8f")
    same_printed(here + " tolerance", tolerance, value(s, "tolerance"), "%.3g")
    # Independently: the best and the fits within the tolerance of it, from the values.
    values = [value(s, "given")] + [value(s, f"function_values[{i}]") if v is None else v
                                    for i, v in enumerate(s["function_values"])]
    if len(values) != s["count"] + 1:
        fail(here, f"{len(values) - 1} function values for {s['count']} starts")
    finite = [v for v in values if not math.isnan(v)]
    best = min(finite)
    same_bits(here + " best (recomputed)", value(s, "best"), best)
    same_bits(here + " tolerance (recomputed)", value(s, "tolerance"), max(1e-4, 1e-6 * abs(best)))
    if s["failed"] != len(values) - len(finite):
        fail(here, f"failed is {s['failed']}, {len(values) - len(finite)} values are not numbers")
    if s["reached"] != sum(1 for v in finite if abs(v - best) <= value(s, "tolerance")):
        fail(here, f"reached is {s['reached']}, the values say otherwise")
    kept = KEPT.search(flat(text))
    if kept:
        if int(kept.group(1)) != s["best_from"]:
            fail(here, f"the report keeps random start {kept.group(1)}, the JSON {s['best_from']}")
        same_printed(here + " best (warning)", kept.group(2), value(s, "best"), "%.8f")
        same_printed(here + " given (warning)", kept.group(3), value(s, "given"), "%.8f")
    elif s["best_from"] != 0:
        fail(here, f"best_from is {s['best_from']} but the report keeps the given start's estimates")
    same_bits(here + " function value of the fit", value(model, "function_value"),
              value(s, "best") if s["best_from"] else value(s, "given"))


BOOT = re.compile(r"Parametric bootstrap \(BOOTSTRAP=(\d+) SEED=(\d+)\): (\d+) studies simulated from the estimates and "
                  r"refitted\. Observed deviance (\S+); (?:bootstrap deviances: mean (\S+), 2\.5% (\S+), median (\S+), "
                  r"97\.5% (\S+)\. c-hat = observed / mean = (\S+); P\(deviance >= observed\) = (\S+) \((\d+) of (\d+)\); "
                  r"(\d+) refits? failed\.|every refit failed)")


def quantile(ordered, q):
    """The q quantile of sorted values, linear between order statistics at h = (m - 1) q."""
    h = (len(ordered) - 1) * q
    lo = math.floor(h)
    if lo + 1 >= len(ordered):
        return ordered[-1]
    return ordered[lo] + (h - lo) * (ordered[lo + 1] - ordered[lo])


def check_bootstrap(at, text, model, row):
    b = model["bootstrap"]
    here = at + ", bootstrap"
    m = BOOT.search(flat(text))
    if b is None or m is None:
        if (b is None) != (m is None):
            fail(here, f"the report's section and the JSON's {b and {k: b[k] for k in b if k != 'deviances'}!r} "
                       "disagree")
        if b is None and (row.get("bootstrap_chat") or row.get("bootstrap_p")):
            fail(here, "models.csv has bootstrap figures for a fit without a bootstrap")
        return
    count, seed, simulated, observed, mean, lower, median, upper, chat, p, larger, kept, failed = m.groups()
    for token, key in ((count, "count"), (seed, "seed"), (simulated, "count"), (failed or str(b["count"]), "failed")):
        if int(token) != b[key]:
            fail(here, f"{key}: the report says {token}, the JSON {b[key]!r}")
    same_printed(here + " observed", observed, value(b, "observed"), "%.3f")
    for token, key, fmt in ((mean, "mean", "%.3f"), (lower, "lower", "%.3f"), (median, "median", "%.3f"),
                            (upper, "upper", "%.3f"), (chat, "c_hat", "%.3f"), (p, "p", "%.4f")):
        if token is not None:
            same_printed(f"{here} {key}", token, value(b, key), fmt)
    for key, column in (("c_hat", "bootstrap_chat"), ("p", "bootstrap_p")):
        same_bits(f"{here}, models.csv {column}", value(b, key), csvnumber(row.get(column, "")))
    if model["goodness_of_fit"] is not None:
        same_bits(here + " observed is G", value(b, "observed"), value(model["goodness_of_fit"], "g"))
    # Independently: every figure from the replicates' deviances.
    deviances = [value(b, f"deviances[{i}]") if d is None else d for i, d in enumerate(b["deviances"])]
    if len(deviances) != b["count"]:
        fail(here, f"{len(deviances)} deviances for {b['count']} replicates")
    good = sorted(d for d in deviances if not math.isnan(d))
    if b["failed"] != len(deviances) - len(good):
        fail(here, f"failed is {b['failed']}, {len(deviances) - len(good)} deviances are not numbers")
    if not good:
        for key in ("mean", "median", "lower", "upper", "c_hat", "p"):
            if not math.isnan(value(b, key)):
                fail(here, f"{key} is {value(b, key)!r} though every refit failed")
        return
    mean_ = sum(good) / len(good)
    share = sum(1 for d in good if d >= value(b, "observed")) / len(good)
    if (int(larger), int(kept)) != (round(share * len(good)), len(good)):
        fail(here, f"the report counts {larger} of {kept}")
    for key, want in (("mean", mean_), ("median", quantile(good, 0.5)), ("lower", quantile(good, 0.025)),
                      ("upper", quantile(good, 0.975)), ("c_hat", value(b, "observed") / mean_), ("p", share)):
        close(f"{here} {key} (recomputed)", value(b, key), want)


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
        check_example(binary, os.path.join(source, "examples", name), name)
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(os.path.join(source, "examples", "dipper.csv"), folder)
        script = os.path.join(folder, "inference.inp")
        with open(script, "w", encoding="utf-8") as f:
            f.write(INFERENCE)
        check_example(binary, script, "inference.inp")
    if FAILURES:
        print(f"{len(FAILURES)} failures:")
        for f in FAILURES:
            print("  " + f)
        return 1
    print("exports match the reports")
    return 0


if __name__ == "__main__":
    sys.exit(main())
