// writejson: the run's results as one JSON document (nlohmann-json; the one file that knows it).
// Numbers are JSON numbers written to the last bit (shortest text that reads back as the same
// double). A number that is not finite is written as null, and the object holding it gets a member
// "nonfinite" naming it ("se", or "real_vc[2][0]" for an element of an array member) with "nan",
// "inf" or "-inf"; the member is there only when the object has such a number. Absent values
// (no goodness-of-fit test, limits not defined) are null too, without a "nonfinite" entry.
// Indexes of parameters and cohorts are the report's (from 1); arrays are 0-based.
//
// The document:
//   schema            "brantolex-results"
//   schema_version    json_schema_version (export.h): 1 the first layout; 2 added identifiability,
//                     starts and bootstrap to each model (nothing else changed); 3 added
//                     sex_record and lost to the study and sex_record to each model, run,
//                     shard, merged, the indices of a part's starts and bootstrap, and each test's
//                     inputs (nothing else changed)
//   program, version  "brantolex" and its version text
//   defaults          "current" or "classic": the defaults the run used (added within version 3,
//                     with each model's defaults, relative_gradient, converged, set_aside and
//                     each estimate's flag; a reader treats them as absent in older documents)
//   script, report    the script's and the report's names as given on the command line (report
//                     null in a merged document)
//   run               what identifies the run: {script_sha256, data_sha256 (one per PROC MODEL:
//                     datadigest), seeds (the SEED of every fit with starts or a bootstrap)}
//   shard             a part of a sharded run (--shard K/N) only: {part, parts}
//   merged            a merged document (brantolex merge) only: {parts, documents}
//   study             {occasions, cohorts, animals, cells, sex_record ("capture": each
//                     capture's letter is its sexing; "animal": the sex known from one capture
//                     or more), lost (animals not released after their last capture)}
//   models            every fit of the run, in order:
//     fit                 its place in the run, from 1 (PROC TEST rows refer to it)
//     number              its record in the table of models (from 1 again after each PROC TEST)
//     name
//     link                "none", "sine", "logit" or "absfrac"
//     design              "identity" or "matrix"
//     variance            the information matrix: "expected", "observed" or "hessian"
//     sex_record          the observation model of the sex fitted: "capture" or "animal"
//     k                   the number of estimated parameters
//     rows, columns       real parameters and working parameters (columns of the design)
//     function_value      the minimised -log L
//     error_return        the minimiser's error return
//     significant_digits
//     evaluations         function evaluations of the minimiser
//     vc_error            the inversion's error return (0: positive definite)
//     defaults            "current" or "classic": the defaults the model was fitted with
//     relative_gradient   max |g_i| max(1, |x_i|) / max(1, |f|) on the exact gradient at the
//                         estimates (current defaults), else null
//     converged           whether it is at most 1e-6 (current defaults), else null
//     set_aside           the working parameters left out of the information before it was
//                         inverted (at a boundary, or reached by no cell): [index, ...]
//     log_likelihood      with the multinomial terms when the goodness-of-fit step added them
//     log_likelihood_finite  false when the log-likelihood is not a finite number: the fit ran
//                         away, and PROC TEST left the model out
//     aic
//     aicc                aic + 2k(k+1)/(n-k-1), n the study's animals
//     working             the working parameters at the estimates
//     reals               the real parameters (the estimate table of an identity design, the
//                         delta-method table of a design matrix):
//                         {index, label, kind, sex, occasion, estimate, se, lower, upper,
//                          logit_lower, logit_upper, flag, limits, cells}
//                         flag null, or why the parameter was set aside from the variance:
//                         "boundary", "unreached", "confounded", "aside" (a beta it rests on was); se, lower
//                         and upper are then 0
//                         kind "PHI", "P", "PI" or "DLTA" when all its PIM cells are of one kind,
//                         sex "M"/"F" and occasion when all its cells share one, else null;
//                         lower/upper the printed limits: the estimate -+ 1.96 se (limits
//                         "wald"), or for pi and delta of a fit to sex recorded per animal those
//                         of the profile likelihood (limits "profile"); logit_lower/logit_upper the
//                         limits computed on the logit scale (null when not defined);
//                         cells [{kind, sex, occasion}], every PIM position naming it (the
//                         occasion of a PHI cell is the start of its interval)
//     betas               design matrix: [{index, label, estimate, se, lower, upper, flag}]; identity: []
//     real_vc             the reals' variance-covariance matrix, an array of rows, full
//     beta_vc             the betas' matrix (design matrix), null for an identity design
//     goodness_of_fit     null when the test did not run, else {g, g_df, g_p, pooled_chisq,
//                         pooled_df, pooled_p (null when pooled_df <= 0), cohorts: [{cohort,
//                         animals, df, chisq, p}] (the pooled Pearson chi-square of each cohort)}
//     positions           every PIM position: {kind, sex, occasion, real (null for a fixed
//                         constant), estimate, se}
//     identifiability     what the information matrix of the working parameters says, for every
//                         fit (section "Identifiability" of the report):
//                         {eigenvalues (largest first; [] when K is 0 or the matrix held numbers
//                          that are not finite), estimable (the eigenvalues above 1e-7 of the
//                          largest; null when there are no eigenvalues but K > 0), boundary (the
//                          parameters at a boundary, as the report names them: "label (value)" or
//                          "label (working value v)"), confounded (for each eigenvalue not above
//                          1e-7 of the largest, smallest first, the labels of the working
//                          parameters loading on it, largest loading first; one label: the data
//                          say nothing of it; none for a parameter that enters no cell
//                          probability, which the report names on a line of its own)}
//     starts              null when the fit ran no random starts (no STARTS=, or K is 0), else
//                         {count (random starts), seed, function_values (the -log L each random
//                          start reached, by start; null with a "nonfinite" entry for a start whose
//                          likelihood could not be evaluated), given (the -log L from the given
//                          starting values), best (the lowest of all), tolerance (within it of
//                          best counts as reaching it), reached (fits, the given start included,
//                          that reached best), failed (random starts that could not be
//                          evaluated), best_from (0: the given start's estimates were kept; k:
//                          random start k reached a lower value and its estimates were kept);
//                          in a part that ran some of the starts, indices (their numbers) before
//                          function_values, and the figures are the part's}
//     bootstrap           null when the fit ran no parametric bootstrap (no BOOTSTRAP=), else
//                         {count (replicates), seed, failed (replicates whose refit failed, left
//                          out of every figure), observed (the data's deviance at the estimates:
//                          the goodness-of-fit G when that test ran), mean, median, lower, upper
//                          (of the replicates' deviances; lower and upper the 2.5% and 97.5%
//                          quantiles, interpolated between order statistics), c_hat (observed /
//                          mean), p (the share of replicates whose deviance is at least observed),
//                          deviances (by replicate, 1..count; null with a "nonfinite" entry where
//                          the refit failed)}; mean to p are null (nonfinite "nan") when every
//                          refit failed; in a part that ran some of the replicates, indices (their
//                          numbers) after seed, and the figures are the part's
//     warnings            the warnings written while the model was fitted
//     predictions         PREDICT: [{kind, label, covariate, value, estimate, se, lower, upper}], the
//                         limits computed on the logit scale; [] without PREDICT (added in version 3)
//   tests             every PROC TEST, in order:
//     number              its place in the run, from 1
//     sort_by             "AIC", "AICc", "QAIC" or "QAICc" (null, as are most_general, n and c,
//                         when it had fewer than two models and compared none)
//     most_general, n, c, c_given
//     models              the summary table, sorted: {number (estimation order), name, fit (null
//                         for a model read from the AIC file), k, log_likelihood, ndf, gof_p, aic,
//                         aicc, qaic, qaicc}
//     ratio_tests         [{general, reduced, chisq, df, p}]
//     model_table         best first: {number, name, fit, k, estimable, aicc, delta_aicc, weight,
//                         evidence_ratio, qaicc, delta_qaicc, qaicc_weight, qaicc_evidence_ratio}
//                         (estimable: the fit's identifiability.estimable, K for a model read
//                         from the AIC file or whose information matrix gave no eigenvalues; the
//                         QAICc members null unless c_given)
//     averaged            [{label, kind, sex, occasion, estimate, se, lower, upper, models}]
//     inputs              what the test compared and how (TestInput), for the merge to compute it
//                         again: {sort_by, c (a number, "BOOT" or null), average, n, fits (the
//                         places of the fits of its sequence, those left out included), aic_file
//                         ([{name, log_likelihood, k, ndf, gof_p, g, g_df}], the records merged)}
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <concepts>
#include <cstdio>
#include <cstring>

#include "../core/openwrite.h"
#include "../core/packed.h"
#include "export.h"

namespace {

using json = nlohmann::ordered_json;

// An object under construction, with its record of numbers that are not finite.
struct Object {
    json value = json::object();
    json nonfinite = json::object();

    static const char* name(double v) { return std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf"; }
    // The JSON form of v, recording it under key when it is not finite.
    json number(const std::string& key, double v) {
        if (std::isfinite(v)) return v;
        nonfinite[key] = name(v);
        return nullptr;
    }
    // A double (num, numbers, matrix) goes through number; set takes anything else: text, an int,
    // a bool, null, an array or object built already.
    void num(const std::string& key, double v) { value[key] = number(key, v); }
    void set(const std::string& key, json v) { value[key] = std::move(v); }
    template <std::floating_point T>
    void set(const std::string& key, T v) = delete;  // a double must go through num
    // A vector of numbers, or a matrix as an array of rows.
    void numbers(const std::string& key, const std::vector<double>& v) {
        json a = json::array();
        for (std::size_t i = 0; i < v.size(); ++i) a.push_back(number(key + "[" + std::to_string(i) + "]", v[i]));
        value[key] = std::move(a);
    }
    void matrix(const std::string& key, const std::vector<std::vector<double>>& m) {
        json a = json::array();
        for (std::size_t i = 0; i < m.size(); ++i) {
            json row = json::array();
            for (std::size_t j = 0; j < m[i].size(); ++j)
                row.push_back(number(key + "[" + std::to_string(i) + "][" + std::to_string(j) + "]", m[i][j]));
            a.push_back(std::move(row));
        }
        value[key] = std::move(a);
    }
    json done() {
        if (!nonfinite.empty()) value["nonfinite"] = std::move(nonfinite);
        return std::move(value);
    }
};

const char* kindname(PimKind kind) {
    static const char* const names[] = {"PHI", "P", "PI", "DLTA"};
    return names[static_cast<int>(kind)];
}

json sexname(int sex) {
    if (sex == 0) return "M";
    if (sex == 1) return "F";
    return nullptr;
}

const char* linkname(Link link) {
    switch (link) {
        case Link::none: return "none";
        case Link::sine: return "sine";
        case Link::logit: return "logit";
        case Link::absfrac: return "absfrac";
    }
    return "unknown";
}

const char* variancename(VcSource method) {
    switch (method) {
        case VcSource::expected: return "expected";
        case VcSource::observed: return "observed";
        case VcSource::hessian: return "hessian";
    }
    return "unknown";
}

json cell(const PimCell& c) {
    json o = json::object();
    o["kind"] = kindname(c.kind);
    o["sex"] = sexname(c.sex);
    o["occasion"] = c.occasion;
    return o;
}

// kind, sex and occasion of a real parameter: what all its cells share, else null.
void shared(Object& o, const std::vector<PimCell>& cells) {
    auto all = [&](auto field) {
        return !cells.empty() && std::all_of(cells.begin(), cells.end(),
                                             [&](const PimCell& c) { return field(c) == field(cells.front()); });
    };
    o.set("kind", all([](const PimCell& c) { return c.kind; }) ? json(kindname(cells.front().kind)) : json(nullptr));
    o.set("sex", all([](const PimCell& c) { return c.sex; }) ? sexname(cells.front().sex) : json(nullptr));
    o.set("occasion", all([](const PimCell& c) { return c.occasion; }) ? json(cells.front().occasion) : json(nullptr));
}

// The design data of a real parameter of a model built from design data; null for other models.
// Its numbers come from the data (years, covariate values), finite.
json design(const RealDesign& d) {
    if (!d.on) return nullptr;
    auto orNull = [](int v) { return v < 0 ? json(nullptr) : json(v); };
    json o = json::object();
    o["kind"] = kindname(d.kind);
    o["sex"] = sexname(d.sex);
    json groups = json::object();
    for (const auto& [name, level] : d.groups) groups[name] = level;
    o["groups"] = std::move(groups);
    o["cohort"] = orNull(d.cohort);
    o["age"] = orNull(d.age);
    o["age_or_more"] = d.age < 0 ? json(nullptr) : json(d.ageplus);
    o["occasion"] = orNull(d.occasion);
    o["year"] = d.hasyear ? json(d.year) : json(nullptr);
    o["trap"] = d.trap < 0 ? json(nullptr) : json(d.trap == 1);
    json covariates = json::object();
    for (const auto& [name, value] : d.covariates) covariates[name] = value;
    o["covariates"] = std::move(covariates);
    return o;
}

json real(const Estimate& e) {
    Object o;
    o.set("index", e.index);
    o.set("label", e.label);
    shared(o, e.cells);
    o.num("estimate", e.estimate);
    o.num("se", e.se);
    o.num("lower", e.lower);
    o.num("upper", e.upper);
    o.set("flag", e.flag.empty() ? json(nullptr) : json(e.flag));
    double lower = 0.0, upper = 0.0;
    if (logitlimits(e.estimate, e.se, lower, upper)) {
        o.num("logit_lower", lower);
        o.num("logit_upper", upper);
    } else {
        o.set("logit_lower", json(nullptr));
        o.set("logit_upper", json(nullptr));
    }
    o.set("limits", e.profile ? "profile" : "wald");
    json cells = json::array();
    for (const PimCell& c : e.cells) cells.push_back(cell(c));
    o.set("cells", std::move(cells));
    o.set("design", design(e.design));
    return o.done();
}

json beta(const Estimate& e) {
    Object o;
    o.set("index", e.index);
    o.set("label", e.label);
    o.num("estimate", e.estimate);
    o.num("se", e.se);
    o.num("lower", e.lower);
    o.num("upper", e.upper);
    o.set("flag", e.flag.empty() ? json(nullptr) : json(e.flag));
    return o.done();
}

// The full symmetric matrix of a packed one of order n.
std::vector<std::vector<double>> unpacked(const std::vector<double>& vc, int n) {
    std::vector<std::vector<double>> m(n, std::vector<double>(n, 0.0));
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            const std::size_t at = packed(i, j);
            const double v = at < vc.size() ? vc[at] : NAN;
            m[i - 1][j - 1] = m[j - 1][i - 1] = v;
        }
    return m;
}

// Rows and columns 1..n of a matrix kept from 1.
std::vector<std::vector<double>> fromone(const std::vector<std::vector<double>>& v) {
    std::vector<std::vector<double>> m;
    for (std::size_t i = 1; i < v.size(); ++i) m.emplace_back(v[i].begin() + 1, v[i].end());
    return m;
}

json goodness(const Goodness& g) {
    if (!g.ran) return nullptr;
    Object o;
    o.num("g", g.chisq);
    o.set("g_df", g.ndf);
    o.num("g_p", g.prob);
    o.num("pooled_chisq", g.chisqp);
    o.set("pooled_df", g.ndfp);
    if (g.ndfp > 0)
        o.num("pooled_p", g.probp);
    else
        o.set("pooled_p", json(nullptr));
    json cohorts = json::array();
    for (const CohortFit& c : g.cohorts) {
        Object k;
        k.set("cohort", c.cohort);
        k.num("animals", c.n);
        k.set("df", c.ndf);
        k.num("chisq", c.chisq);
        k.num("p", c.prob);
        cohorts.push_back(k.done());
    }
    o.set("cohorts", std::move(cohorts));
    return o.done();
}

json identifiability(const Identifiability& id, int k) {
    Object o;
    o.numbers("eigenvalues", id.eigenvalues);
    o.set("estimable", id.eigenvalues.empty() && k > 0 ? json(nullptr) : json(id.estimable));
    o.set("boundary", json(id.boundary));
    o.set("confounded", json(id.confounded));
    return o.done();
}

json starts(const Starts& s) {
    if (s.count <= 0) return nullptr;
    Object o;
    o.set("count", s.count);
    o.set("seed", s.seed);
    if (static_cast<int>(s.fvals.size()) != s.count) o.set("indices", json(s.indices));
    o.numbers("function_values", s.fvals);
    o.num("given", s.given);
    o.num("best", s.best);
    o.num("tolerance", s.tolerance);
    o.set("reached", s.reached);
    o.set("failed", s.failed);
    o.set("best_from", s.bestfrom);
    return o.done();
}

json bootstrap(const Bootstrap& b) {
    if (b.count <= 0) return nullptr;
    Object o;
    o.set("count", b.count);
    o.set("seed", b.seed);
    if (static_cast<int>(b.deviances.size()) != b.count) o.set("indices", json(b.indices));
    o.set("failed", b.failed);
    o.num("observed", b.observed);
    o.num("mean", b.mean);
    o.num("median", b.median);
    o.num("lower", b.lower);
    o.num("upper", b.upper);
    o.num("c_hat", b.chat);
    o.num("p", b.p);
    o.numbers("deviances", b.deviances);
    return o.done();
}

json model(const FitResult& f, int place, double animals) {
    Object o;
    o.set("fit", place);
    o.set("number", f.modnum);
    o.set("name", f.modnam);
    o.set("link", linkname(f.itrans));
    o.set("design", f.design == Design::identity ? "identity" : "matrix");
    o.set("variance", variancename(f.method));
    o.set("sex_record", recordname(f.sexrecord));
    o.set("k", f.nest);
    o.set("rows", f.nrows);
    o.set("columns", f.ncols);
    o.num("function_value", f.fval);
    o.set("error_return", f.ieropt);
    o.set("significant_digits", f.digits);
    o.set("evaluations", f.evaluations);
    o.set("vc_error", f.vcerror);
    o.set("defaults", f.defaults == Defaults::current ? "current" : "classic");
    if (f.gradient >= 0) o.num("relative_gradient", f.gradient);
    else o.set("relative_gradient", json(nullptr));
    o.set("converged", f.defaults == Defaults::current ? json(f.converged) : json(nullptr));
    o.set("set_aside", f.setaside);
    o.num("log_likelihood", f.xll);
    o.set("log_likelihood_finite", !f.nonfinite);
    o.num("aic", f.aic);
    const double k = f.nest;
    o.num("aicc", f.aic + 2 * k * (k + 1) / (animals - k - 1));
    o.numbers("working", f.working.empty() ? f.working : std::vector<double>(f.working.begin() + 1, f.working.end()));

    const bool identity = f.design == Design::identity;
    json reals = json::array(), betas = json::array();
    for (const Estimate& e : identity ? f.estimates : f.reals) reals.push_back(real(e));
    if (!identity)
        for (const Estimate& e : f.estimates) betas.push_back(beta(e));
    o.set("reals", std::move(reals));
    o.set("betas", std::move(betas));
    if (identity) {
        o.matrix("real_vc", unpacked(f.vc, f.nest));
        o.set("beta_vc", json(nullptr));
    } else {
        o.matrix("real_vc", fromone(f.vcreal));
        o.matrix("beta_vc", unpacked(f.vc, f.nest));
    }
    o.set("goodness_of_fit", goodness(f.gof));

    json positions = json::array();
    for (const Position& p : f.positions) {
        Object q;
        q.set("kind", kindname(p.cell.kind));
        q.set("sex", sexname(p.cell.sex));
        q.set("occasion", p.cell.occasion);
        q.set("real", p.real == 0 ? json(nullptr) : json(p.real));
        q.num("estimate", p.estimate);
        q.num("se", p.se);
        positions.push_back(q.done());
    }
    o.set("positions", std::move(positions));
    o.set("identifiability", identifiability(f.identifiability, f.nest));
    o.set("starts", starts(f.starts));
    o.set("bootstrap", bootstrap(f.bootstrap));
    o.set("warnings", json(f.warnings));
    json predictions = json::array();
    for (const Prediction& p : f.predictions) {
        Object q;
        q.set("kind", kindname(p.kind));
        q.set("label", p.label);
        q.set("covariate", p.covariate);
        q.num("value", p.value);
        q.num("estimate", p.estimate);
        q.num("se", p.se);
        q.num("lower", p.lower);
        q.num("upper", p.upper);
        predictions.push_back(q.done());
    }
    o.set("predictions", std::move(predictions));
    return o.done();
}

// The place in the run (from 1) of the fit a compared model holds, or null.
json fitplace(const Runlog& log, const std::shared_ptr<const FitResult>& fit) {
    if (!fit) return nullptr;
    for (std::size_t i = 0; i < log.fits.size(); ++i)
        if (log.fits[i] == fit) return static_cast<int>(i + 1);
    return nullptr;
}

const char* const sortnames[] = {"", "AIC", "AICc", "QAIC", "QAICc"};

// What the test compared and how, so that it can be computed again.
json inputs(const Runlog& log, const TestInput& in) {
    Object o;
    o.set("sort_by", in.isrt >= 1 && in.isrt <= 4 ? json(sortnames[in.isrt]) : json(nullptr));
    if (in.cboot)
        o.set("c", "BOOT");
    else if (in.cgiven)
        o.num("c", in.c);
    else
        o.set("c", json(nullptr));
    o.set("average", in.average);
    o.num("n", in.n);
    json fits = json::array();
    for (const auto& fit : in.fits) fits.push_back(fitplace(log, fit));
    o.set("fits", std::move(fits));
    json records = json::array();
    for (const AicRecord& r : in.records) {
        Object q;
        q.set("name", r.name);
        q.num("log_likelihood", r.xll);
        q.set("k", r.nest);
        q.set("ndf", r.ndf);
        q.num("gof_p", r.gof);
        q.num("g", r.g);
        q.set("g_df", r.gdf);
        records.push_back(q.done());
    }
    o.set("aic_file", std::move(records));
    return o.done();
}

json test(const Runlog& log, const TestResult& t, int place) {
    Object o;
    const bool compared = !t.models.empty();
    o.set("number", place);
    o.set("sort_by", compared ? json(t.sortby) : json(nullptr));
    o.set("most_general", compared ? json(t.mostgeneral) : json(nullptr));
    if (compared) {
        o.num("n", t.n);
        o.num("c", t.c);
    } else {
        o.set("n", json(nullptr));
        o.set("c", json(nullptr));
    }
    o.set("c_given", t.cgiven);

    json models = json::array();
    for (const Compared& m : t.models) {
        Object r;
        r.set("number", m.number);
        r.set("name", m.name);
        r.set("fit", fitplace(log, m.fit));
        r.set("k", m.nest);
        r.num("log_likelihood", m.xll);
        r.set("ndf", m.ndf);
        r.num("gof_p", m.gof);
        r.num("aic", m.aic);
        r.num("aicc", m.aicc);
        r.num("qaic", m.qaic);
        r.num("qaicc", m.qaicc);
        models.push_back(r.done());
    }
    o.set("models", std::move(models));

    json ratios = json::array();
    for (const RatioTest& x : t.ratios) {
        Object r;
        r.set("general", x.general);
        r.set("reduced", x.reduced);
        r.num("chisq", x.chisq);
        r.set("df", x.df);
        r.num("p", x.prob);
        ratios.push_back(r.done());
    }
    o.set("ratio_tests", std::move(ratios));

    json table = json::array();
    for (const Compared& m : t.table) {
        Object r;
        r.set("number", m.number);
        r.set("name", m.name);
        r.set("fit", fitplace(log, m.fit));
        r.set("k", m.nest);
        r.set("estimable", m.estimable);
        r.num("aicc", m.aicc);
        r.num("delta_aicc", m.daicc);
        r.num("weight", m.waicc);
        r.num("evidence_ratio", m.eraicc);
        if (t.cgiven) {
            r.num("qaicc", m.qaicc);
            r.num("delta_qaicc", m.dqaicc);
            r.num("qaicc_weight", m.wqaicc);
            r.num("qaicc_evidence_ratio", m.erqaicc);
        } else {
            for (const char* key : {"qaicc", "delta_qaicc", "qaicc_weight", "qaicc_evidence_ratio"})
                r.set(key, nullptr);
        }
        table.push_back(r.done());
    }
    o.set("model_table", std::move(table));

    json averaged = json::array();
    for (const Averaged& a : t.averaged) {
        Object r;
        r.set("label", a.label);
        r.set("kind", kindname(a.cell.kind));
        r.set("sex", sexname(a.cell.sex));
        r.set("occasion", a.cell.occasion);
        r.num("estimate", a.estimate);
        r.num("se", a.se);
        r.num("lower", a.lower);
        r.num("upper", a.upper);
        r.set("models", a.models);
        averaged.push_back(r.done());
    }
    o.set("averaged", std::move(averaged));
    o.set("inputs", inputs(log, t.input));
    return o.done();
}

// The identity of the run: what it read and the seeds of its random streams.
json identity(const Runlog& log) {
    json seeds = json::array();
    for (const auto& fit : log.fits) {
        if (!fit) continue;
        if (fit->starts.count > 0) seeds.push_back(fit->starts.seed);
        else if (fit->bootstrap.count > 0) seeds.push_back(fit->bootstrap.seed);
    }
    json o = json::object();
    o["script_sha256"] = log.script.empty() ? json(nullptr) : json(log.script);
    o["data_sha256"] = log.data;
    o["seeds"] = std::move(seeds);
    return o;
}

}  // namespace

std::string jsontext(const Runlog& log, const RunInfo& info) {
    json doc = json::object();
    doc["schema"] = "brantolex-results";
    doc["schema_version"] = json_schema_version;
    doc["program"] = "brantolex";
    doc["version"] = info.version;
    doc["defaults"] = log.defaults == Defaults::current ? "current" : "classic";
    doc["script"] = info.script;
    doc["report"] = info.parts.empty() ? json(info.report) : json(nullptr);
    doc["run"] = identity(log);
    if (info.shard.sharded()) doc["shard"] = {{"part", info.shard.part}, {"parts", info.shard.parts}};
    if (!info.parts.empty()) doc["merged"] = {{"parts", info.parts.size()}, {"documents", info.parts}};
    Object study;
    study.set("occasions", log.occasions);
    study.set("cohorts", log.cohorts);
    study.num("animals", log.animals);
    study.set("cells", log.cells);
    study.set("sex_record", recordname(log.sexrecord));
    study.num("lost", log.lost);
    if (log.firstyear > 0) study.set("first_year", log.firstyear);
    doc["study"] = study.done();
    json models = json::array();
    for (std::size_t i = 0; i < log.fits.size(); ++i)
        if (log.fits[i]) models.push_back(model(*log.fits[i], static_cast<int>(i + 1), log.animals));
    doc["models"] = std::move(models);
    json tests = json::array();
    for (std::size_t i = 0; i < log.tests.size(); ++i) tests.push_back(test(log, log.tests[i], static_cast<int>(i + 1)));
    doc["tests"] = std::move(tests);

    // Names from a script need not be UTF-8: a byte that is not becomes U+FFFD rather than an error.
    return doc.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

void writejson(const Runlog& log, const RunInfo& info, const std::string& path, Staged* staged) {
    stagetext(path, jsontext(log, info), "JSON file", staged);
}

