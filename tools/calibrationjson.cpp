// calibrationjson, readcalibration and mergecalibration (nlohmann-json; the one file of the tools
// that knows it). See calibrationjson.h for the document.
#include "calibrationjson.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

using json = nlohmann::ordered_json;

// JSON has no literal for infinity or not-a-number, so a non-finite value is written as the string
// nan, inf or -inf, and the overload below turns it back. A finite value stays a JSON number.
json number(double v) {
    if (std::isfinite(v)) return v;
    return std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
}

// Reverse of the overload above. Any JSON number is accepted, integers too. Another string throws
// here, and a value that is neither number nor string throws in get; readcalibration catches both
// and reports them as its reason.
double number(const json& v) {
    if (v.is_number()) return v.get<double>();
    const std::string t = v.get<std::string>();
    if (t == "inf") return INFINITY;
    if (t == "-inf") return -INFINITY;
    if (t == "nan") return NAN;
    throw std::runtime_error("\"" + t + "\" is not a number");
}

// This form serves both as the document's plan member and as what sameplan compares, so a field
// added here also becomes something the parts of a sharded run must agree on. The thread count is
// left out, since the figures do not depend on it.
json plantojson(const CalibrationPlan& p) {
    json o = json::object();
    o["studies"] = p.studies;
    o["seed"] = p.seed;
    o["occasions"] = p.occasions;
    o["releases"] = p.releases;
    o["phi"] = json::array({number(p.phi[0]), number(p.phi[1])});
    o["p"] = json::array({number(p.p[0]), number(p.p[1])});
    o["pi"] = number(p.pi);
    o["delta"] = json::array({number(p.delta[0]), number(p.delta[1])});
    o["bootstrap"] = p.bootstrap;
    o["starts"] = p.starts;
    o["maxfn"] = p.maxfn;
    o["gradient"] = p.exact ? "EXACT" : "DIFF";
    return o;
}

// Every member is required: at throws when one is missing. Fields the document does not carry,
// such as threads, keep the defaults of CalibrationPlan.
CalibrationPlan planfromjson(const json& o) {
    CalibrationPlan p;
    p.studies = o.at("studies").get<int>();
    // Read as a 64-bit integer and never through a double, so seeds above 2^53 come back exactly.
    p.seed = o.at("seed").get<std::uint64_t>();
    p.occasions = o.at("occasions").get<int>();
    p.releases = o.at("releases").get<int>();
    for (int s = 0; s < 2; ++s) {
        p.phi[s] = number(o.at("phi").at(s));
        p.p[s] = number(o.at("p").at(s));
        p.delta[s] = number(o.at("delta").at(s));
    }
    p.pi = number(o.at("pi"));
    p.bootstrap = o.at("bootstrap").get<int>();
    p.starts = o.at("starts").get<int>();
    p.maxfn = o.at("maxfn").get<int>();
    p.exact = o.at("gradient").get<std::string>() == "EXACT";
    return p;
}

// What the summary reads of a fit, and no more.
json fittojson(const FitResult& f) {
    json o = json::object();
    o["error_return"] = f.ieropt;
    o["vc_error"] = f.vcerror;
    // Stored in the positive sense, the opposite of the field; fitfromjson negates it again.
    o["log_likelihood_finite"] = !f.nonfinite;
    o["warnings"] = f.warnings;
    json estimates = json::array();
    for (const Estimate& e : f.estimates) {
        json cells = json::array();
        // Each cell is a bare triple of kind, sex and occasion, read back by position. The kind is
        // the enumerator's integer value, so renumbering PimKind would change the meaning of
        // documents already written.
        for (const PimCell& c : e.cells) cells.push_back(json::array({static_cast<int>(c.kind), c.sex, c.occasion}));
        estimates.push_back({{"index", e.index}, {"label", e.label}, {"cells", cells}, {"estimate", number(e.estimate)},
                             {"se", number(e.se)}, {"lower", number(e.lower)}, {"upper", number(e.upper)},
                             {"profile", e.profile}});
    }
    o["estimates"] = std::move(estimates);
    // A test that did not run is written as null, which the reader can tell apart from a test that
    // gave zeros. The same holds for the bootstrap and the starts below, where a count above 0 is
    // the sign that they ran.
    o["goodness_of_fit"] = f.gof.ran ? json{{"g", number(f.gof.chisq)},         {"g_df", f.gof.ndf},
                                            {"g_p", number(f.gof.prob)},        {"pooled_chisq", number(f.gof.chisqp)},
                                            {"pooled_df", f.gof.ndfp},          {"pooled_p", number(f.gof.probp)}}
                                     : json(nullptr);
    const Bootstrap& b = f.bootstrap;
    o["bootstrap"] = b.count > 0 ? json{{"count", b.count}, {"failed", b.failed}, {"c_hat", number(b.chat)},
                                        {"p", number(b.p)}}
                                 : json(nullptr);
    const Starts& s = f.starts;
    o["starts"] = s.count > 0 ? json{{"count", s.count}, {"best_from", s.bestfrom}, {"reached", s.reached},
                                     {"failed", s.failed}}
                              : json(nullptr);
    return o;
}

// Must mirror fittojson key for key, because a renamed or missing key throws. Only the members
// written there are set; the rest of the FitResult stays as constructed.
FitResult fitfromjson(const json& o) {
    FitResult f;
    f.ieropt = o.at("error_return").get<int>();
    f.vcerror = o.at("vc_error").get<int>();
    f.nonfinite = !o.at("log_likelihood_finite").get<bool>();
    f.warnings = o.at("warnings").get<std::vector<std::string>>();
    for (const json& e : o.at("estimates")) {
        Estimate x;
        x.index = e.at("index").get<int>();
        x.label = e.at("label").get<std::string>();
        for (const json& c : e.at("cells"))
            x.cells.push_back({static_cast<PimKind>(c.at(0).get<int>()), c.at(1).get<int>(), c.at(2).get<int>()});
        x.estimate = number(e.at("estimate"));
        x.se = number(e.at("se"));
        x.lower = number(e.at("lower"));
        x.upper = number(e.at("upper"));
        // The one optional key of an estimate: when it is absent the limits are taken as not from
        // the profile likelihood, instead of the whole document being refused.
        x.profile = e.value("profile", false);
        f.estimates.push_back(x);
    }
    // A null leaves the block as FitResult constructed it; only a present object marks the test as
    // run.
    const json& g = o.at("goodness_of_fit");
    if (!g.is_null()) {
        f.gof.ran = true;
        f.gof.chisq = number(g.at("g"));
        f.gof.ndf = g.at("g_df").get<int>();
        f.gof.prob = number(g.at("g_p"));
        f.gof.chisqp = number(g.at("pooled_chisq"));
        f.gof.ndfp = g.at("pooled_df").get<int>();
        f.gof.probp = number(g.at("pooled_p"));
    }
    const json& b = o.at("bootstrap");
    if (!b.is_null()) {
        f.bootstrap.count = b.at("count").get<int>();
        f.bootstrap.failed = b.at("failed").get<int>();
        f.bootstrap.chat = number(b.at("c_hat"));
        f.bootstrap.p = number(b.at("p"));
    }
    const json& s = o.at("starts");
    if (!s.is_null()) {
        f.starts.count = s.at("count").get<int>();
        f.starts.bestfrom = s.at("best_from").get<int>();
        f.starts.reached = s.at("reached").get<int>();
        f.starts.failed = s.at("failed").get<int>();
    }
    return f;
}

json rejections(const Rejections& r) {
    return {{"n", r.n},
            {"p_below_0.05", r.at5},
            {"p_below_0.10", r.at10},
            {"mean_statistic", number(r.meanstat)},
            {"mean_df", number(r.meandf)},
            {"mean_p", number(r.meanp)}};
}

// Written for readers of the document only: readcalibration does not load it back. It restores the
// outcomes, from which summarise can work out the figures again.
json summarytojson(const Calibration& c) {
    json o = json::object();
    o["runs"] = c.runs;
    o["runs_failed"] = c.runfailed;
    o["errors"] = c.errors;
    json parameters = json::array();
    for (const ParameterFigures& f : c.parameters) {
        json methods = json::array();
        // The methods go out by position, as in ParameterFigures: first the default standard
        // errors, then VARCOV=OBS. The g, pooled and fits arrays below are ordered by fit in the
        // same way.
        for (const MethodFigures& m : f.method)
            methods.push_back({{"with_se", m.withse}, {"covered", m.covered}, {"profile", m.profiled},
                               {"mean_se", number(m.meanse)}});
        parameters.push_back({{"index", f.index},
                              {"label", f.label},
                              {"truth", number(f.truth)},
                              {"n", f.n},
                              {"mean", number(f.mean)},
                              {"sd", number(f.sd)},
                              {"methods", methods}});
    }
    o["parameters"] = std::move(parameters);
    o["g"] = json::array({rejections(c.g[0]), rejections(c.g[1])});
    o["pooled"] = json::array({rejections(c.pearson[0]), rejections(c.pearson[1])});
    o["bootstrap"] = rejections(c.boot);
    o["bootstrap_refits_failed"] = c.bootfailed;
    o["bootstrap_studies_with_failures"] = c.bootfailedstudies;
    o["starts"] = {{"fits", c.startsran},
                   {"better_start", c.betterstart},
                   {"not_all_reached", c.notallreached},
                   {"failed", c.startfailed},
                   {"studies_with_failures", c.startfailedstudies}};
    json fits = json::array();
    for (int m = 0; m < 2; ++m)
        fits.push_back({{"fits", c.fits[m]},
                        {"error_return", c.ierr[m]},
                        {"error_129", c.ier129[m]},
                        {"error_130", c.ier130[m]},
                        {"error_131", c.ier131[m]},
                        {"vc_error", c.vcerror[m]},
                        {"not_finite", c.nonfinite[m]}});
    o["fits"] = std::move(fits);
    json warnings = json::array();
    // An array of text and count objects, not one object keyed by text, keeps the order of
    // c.warnings and lets the texts be plain values.
    for (const auto& [text, count] : c.warnings) warnings.push_back({{"text", text}, {"count", count}});
    o["warnings"] = std::move(warnings);
    return o;
}

// Comparing the JSON forms keeps this in step with what the document stores. Two not-a-number
// values match here as equal strings, which they would not as doubles, and parts run with
// different thread counts still match.
bool sameplan(const CalibrationPlan& a, const CalibrationPlan& b) {
    return plantojson(a) == plantojson(b);
}

}  // namespace

// The members shard, merged, summary and tables appear only when they apply, and readcalibration
// takes the presence of shard as the sign of a part document. Bytes in messages or labels that are
// not valid UTF-8 are replaced when the text is dumped, so they do not make the dump throw.
std::string calibrationjson(const std::string& version, const CalibrationPlan& plan,
                            const std::vector<StudyOutcome>& outcomes, const Calibration* summary, int part, int parts,
                            const std::vector<std::string>& merged) {
    json doc = json::object();
    doc["schema"] = "brantolex-calibration";
    doc["schema_version"] = 1;
    doc["program"] = "calibrate";
    doc["version"] = version;
    doc["plan"] = plantojson(plan);
    if (parts > 0) doc["shard"] = {{"part", part}, {"parts", parts}};
    if (!merged.empty()) doc["merged"] = {{"parts", merged.size()}, {"documents", merged}};
    json studies = json::array();
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
        const StudyOutcome& o = outcomes[k];
        // A part's vector spans the whole plan, so the studies of other parts are skipped. Each
        // record carries its 1-based study number, since its place in the array no longer tells
        // it: part 2 of 3 holds indices 1, 4, 7 and writes studies 2, 5, 8.
        if (!o.ran) continue;
        json fits = json::array();
        for (const FitResult& f : o.fits) fits.push_back(fittojson(f));
        studies.push_back({{"study", k + 1}, {"status", o.status}, {"error", o.error}, {"fits", fits}});
    }
    doc["studies"] = std::move(studies);
    if (summary) {
        doc["summary"] = summarytojson(*summary);
        doc["tables"] = calibrationtables(plan, *summary);
    }
    // Compact: at a million studies every byte of a study's record counts.
    return doc.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// On false, why holds the reason and doc may be partly filled, so it should not be used. Parse
// errors, missing keys and wrong types all arrive as exceptions and end in the one handler.
bool readcalibration(const std::string& text, CalibrationDocument& doc, std::string& why) {
    try {
        const json d = json::parse(text);
        // The object test comes first because value throws on anything else, and the message would
        // then be the library's and not this one.
        if (!d.is_object() || d.value("schema", "") != "brantolex-calibration") {
            why = "it is not a calibration document (no \"schema\": \"brantolex-calibration\")";
            return false;
        }
        // Checked before any other member is read, so a document of another layout is refused by
        // its version and not by some missing key.
        if (d.at("schema_version").get<int>() != 1) {
            why = "its layout is version " + d.at("schema_version").dump() + ", this program reads version 1";
            return false;
        }
        doc.version = d.at("version").get<std::string>();
        doc.plan = planfromjson(d.at("plan"));
        if (d.contains("shard")) {
            doc.part = d["shard"].at("part").get<int>();
            doc.parts = d["shard"].at("parts").get<int>();
        }
        // One slot for each study of the plan, all marked not run; those the document does not
        // list stay that way, which is how mergecalibration finds gaps.
        doc.outcomes.assign(static_cast<std::size_t>(std::max(doc.plan.studies, 0)), StudyOutcome{});
        for (const json& s : d.at("studies")) {
            const int k = s.at("study").get<int>();
            // The number becomes an index below, so it must lie in 1 to the plan's studies: study
            // 201 of a plan of 200 is refused.
            if (k < 1 || k > doc.plan.studies) {
                why = "it holds study " + std::to_string(k) + " of a plan of " + std::to_string(doc.plan.studies);
                return false;
            }
            StudyOutcome& o = doc.outcomes[k - 1];
            o.ran = true;
            o.status = s.at("status").get<int>();
            o.error = s.at("error").get<std::string>();
            for (const json& f : s.at("fits")) o.fits.push_back(fitfromjson(f));
        }
    } catch (const std::exception& e) {
        why = std::string("it is not a calibration document: ") + e.what();
        return false;
    }
    return true;
}

// The checks build on each other: first that all documents agree, so that the first can stand for
// all, then that each part number occurs exactly once, then that every study is there and in its
// right part. The result does not depend on the order in which the documents are given. On a late
// failure outcomes and order may already be partly filled.
bool mergecalibration(const std::vector<CalibrationDocument>& parts, std::vector<StudyOutcome>& outcomes,
                      std::vector<std::string>& order, std::string& why) {
    if (parts.empty()) {
        why = "no part documents given";
        return false;
    }
    const CalibrationDocument& first = parts.front();
    for (const CalibrationDocument& d : parts) {
        if (d.parts <= 0) {
            why = d.path + " is not a part of a sharded calibration (it has no \"shard\" member: the parts are "
                           "written by calibrate --shard K/N --json PART.json)";
            return false;
        }
        std::string differs;
        if (d.version != first.version) differs = "their program's versions differ";
        else if (!sameplan(d.plan, first.plan)) differs = "their plans differ (studies, seed, design or fits)";
        else if (d.parts != first.parts)
            differs = "they are of " + std::to_string(first.parts) + " and of " + std::to_string(d.parts) + " parts";
        if (!differs.empty()) {
            why = first.path + " and " + d.path + " are parts of different calibrations: " + differs;
            return false;
        }
    }
    const int n = first.parts;
    // Indexed by the 1-based part number, with slot 0 unused. The pointers refer into the caller's
    // vector, which stays unchanged here.
    std::vector<const CalibrationDocument*> byk(static_cast<std::size_t>(n) + 1, nullptr);
    for (const CalibrationDocument& d : parts) {
        if (d.part < 1 || d.part > n) {
            why = d.path + " says it is part " + std::to_string(d.part) + " of " + std::to_string(n);
            return false;
        }
        if (byk[d.part]) {
            why = byk[d.part]->path + " and " + d.path + " are both part " + std::to_string(d.part) + " of " +
                  std::to_string(n) + ": give each part once";
            return false;
        }
        byk[d.part] = &d;
    }
    std::string missing, given;
    // Runs through every part before failing, so that all missing ones are named at once. With
    // parts 1 and 3 of 4 given, missing becomes "2, 4", and its comma selects the plural in the
    // message. A part without studies, as when there are more parts than studies, must still be
    // given.
    for (int k = 1; k <= n; ++k) {
        if (!byk[k])
            missing += (missing.empty() ? "" : ", ") + std::to_string(k);
        else
            given += (given.empty() ? "" : ", ") + byk[k]->path + " (part " + std::to_string(k) + ")";
    }
    if (!missing.empty()) {
        why = "part" + std::string(missing.find(',') == std::string::npos ? " " : "s ") + missing + " of " +
              std::to_string(n) + " missing (given: " + given + "); run the missing part again and give every part";
        return false;
    }
    outcomes.assign(static_cast<std::size_t>(first.plan.studies), StudyOutcome{});
    order.clear();
    for (int k = 1; k <= n; ++k) {
        const CalibrationDocument& d = *byk[k];
        order.push_back(d.path);
        for (std::size_t s = 0; s < d.outcomes.size(); ++s) {
            if (!d.outcomes[s].ran) continue;
            // The 0-based study s belongs to part s mod n + 1, the same split runstudies uses:
            // with 3 parts, index 4 (study 5) gives 4 mod 3 + 1 = 2. Holding each part to its own
            // studies means no two parts can write the same slot.
            if (static_cast<int>(s) % n + 1 != k) {
                why = d.path + " holds study " + std::to_string(s + 1) + ", which is not part " + std::to_string(k) + "'s";
                return false;
            }
            outcomes[s] = d.outcomes[s];
        }
    }
    // All parts may be present and one of them still lack a study. A study whose run failed counts
    // as held, since ran is set whatever its status.
    for (std::size_t s = 0; s < outcomes.size(); ++s)
        if (!outcomes[s].ran) {
            why = "no part holds study " + std::to_string(s + 1);
            return false;
        }
    return true;
}
