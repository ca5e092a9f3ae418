// writecsv: the run's results as CSV tables for spreadsheets and R, one header row each. Numbers
// are written to the last bit (%.17g), a number that is not finite as NaN, Inf or -Inf (as R
// reads them); a value that does not apply is an empty field (R reads it as NA). Text fields are
// quoted when they must be (csvfield). The tables are written into a new folder beside the named
// one, which then takes its place whole (core/staged.h): the folder holds one run's tables.
//
// models.csv, one row per fit of the run:
//   fit (its place in the run, from 1), number (its record in the table of models), name, link,
//   design, variance, k, function_value, error_return, digits, evaluations, log_likelihood, aic,
//   aicc (aic + 2k(k+1)/(n-k-1), n the study's animals), g, g_df, g_p, pooled_chisq, pooled_df,
//   pooled_p (the goodness-of-fit test, empty when it did not run; pooled_p also when pooled_df
//   <= 0), then from the last PROC TEST whose model table holds the fit: test (its place in the
//   run), delta_aicc, weight, evidence_ratio, delta_qaicc, qaicc_weight, qaicc_evidence_ratio (the
//   QAICc ones when C was given), then estimable (the working parameters the information matrix
//   shows estimable; empty when it gave no eigenvalues), bootstrap_chat and bootstrap_p (the
//   parametric bootstrap's c-hat and P(deviance >= observed), empty without BOOTSTRAP=, NaN when
//   every refit failed), sex_record (the observation model of the sex: capture or animal). New columns are added at the end of the row only, so that a reader by
//   position keeps working.
// estimates.csv, one row per fit and parameter, the real parameters then the betas:
//   fit, model (its name), type (real or beta), index, label, kind (PHI, P, PI, DLTA), sex (M, F),
//   occasion (kind, sex and occasion when all the real's PIM cells share them), estimate, se,
//   lower, upper (the printed limits), logit_lower, logit_upper (limits on the logit scale), flag
//   (empty, or why the parameter was set aside from the variance: boundary, unreached, confounded, aside; its
//   se and limits are then 0 and mean nothing); then the design data of a real of a model built
//   from design data (empty otherwise): groups ("site=B"), cohort, age, age_or_more,
//   design_occasion, year, trap, covariates ("flood=1").
// averages.csv, when a PROC TEST averaged, one row per test and PIM position:
//   test, label, kind, sex, occasion, estimate, se, lower, upper, models.
// predictions.csv, when a fit had PREDICT statements, one row per fit and prediction: fit, model,
//   kind, label, covariate, value, estimate, se, lower, upper (the limits on the logit scale).
#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "../core/openwrite.h"
#include "../data/csvwrite.h"
#include "export.h"

namespace {

// One table being written: its rows as text.
struct Table {
    std::string text;
    std::vector<std::string> row;

    Table& add(const std::string& field) {
        row.push_back(csvfield(field));
        return *this;
    }
    Table& add(int v) { return add(std::to_string(v)); }
    Table& add(double v) {
        if (std::isnan(v)) return add("NaN");
        if (std::isinf(v)) return add(v > 0 ? "Inf" : "-Inf");
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return add(std::string(buf));
    }
    Table& none() { return add(""); }
    Table& add(const char* text) { return add(std::string(text)); }
    void end() {
        for (std::size_t i = 0; i < row.size(); ++i) text += (i ? "," : "") + row[i];
        text += "\n";
        row.clear();
    }
    void header(std::initializer_list<const char*> names) {
        for (const char* n : names) add(n);
        end();
    }
};

const char* kindname(PimKind kind) {
    static const char* const names[] = {"PHI", "P", "PI", "DLTA"};
    return names[static_cast<int>(kind)];
}

const char* sexname(int sex) { return sex == 0 ? "M" : sex == 1 ? "F" : ""; }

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

// kind, sex and occasion of a real parameter: what all its cells share, else empty.
void shared(Table& t, const std::vector<PimCell>& cells) {
    auto all = [&](auto field) {
        return !cells.empty() && std::all_of(cells.begin(), cells.end(),
                                             [&](const PimCell& c) { return field(c) == field(cells.front()); });
    };
    if (all([](const PimCell& c) { return c.kind; }))
        t.add(kindname(cells.front().kind));
    else
        t.none();
    if (all([](const PimCell& c) { return c.sex; }))
        t.add(sexname(cells.front().sex));
    else
        t.none();
    if (all([](const PimCell& c) { return c.occasion; }))
        t.add(cells.front().occasion);
    else
        t.none();
}

// A table written to file, its final place path named in messages.
void write(const std::filesystem::path& file, const std::filesystem::path& place, const std::string& text) {
    const std::string path = place.string();
    errno = 0;
    FILE* f = openwrite(file.string());
    if (!f) runerror("writing CSV file (" + path + "): " + whyfailed(errno));
    std::fwrite(text.data(), 1, text.size(), f);
    bool failed = std::ferror(f) != 0;
    int errnum = errno;
    if (std::fclose(f) != 0 && !failed) {
        failed = true;
        errnum = errno;
    }
    if (failed) runerror("writing CSV file (" + path + "): " + (errnum ? std::strerror(errnum) : "write error"));
}

std::string models(const Runlog& log) {
    // The last comparison of each fit: the test's place and its row of the model table.
    std::map<const FitResult*, std::pair<int, const Compared*>> last;
    for (std::size_t t = 0; t < log.tests.size(); ++t)
        for (const Compared& m : log.tests[t].table)
            if (m.fit) last[m.fit.get()] = {static_cast<int>(t + 1), &m};

    Table t;
    t.header({"fit", "number", "name", "link", "design", "variance", "k", "function_value", "error_return", "digits",
              "evaluations", "log_likelihood", "aic", "aicc", "g", "g_df", "g_p", "pooled_chisq", "pooled_df",
              "pooled_p", "test", "delta_aicc", "weight", "evidence_ratio", "delta_qaicc", "qaicc_weight",
              "qaicc_evidence_ratio", "estimable", "bootstrap_chat", "bootstrap_p", "sex_record"});
    for (std::size_t i = 0; i < log.fits.size(); ++i) {
        if (!log.fits[i]) continue;
        const FitResult& f = *log.fits[i];
        const double k = f.nest;
        t.add(static_cast<int>(i + 1)).add(f.modnum).add(f.modnam).add(linkname(f.itrans));
        t.add(f.design == Design::identity ? "identity" : "matrix").add(variancename(f.method)).add(f.nest);
        t.add(f.fval).add(f.ieropt).add(f.digits).add(f.evaluations).add(f.xll).add(f.aic);
        t.add(f.aic + 2 * k * (k + 1) / (log.animals - k - 1));
        if (f.gof.ran) {
            t.add(f.gof.chisq).add(f.gof.ndf).add(f.gof.prob).add(f.gof.chisqp).add(f.gof.ndfp);
            if (f.gof.ndfp > 0)
                t.add(f.gof.probp);
            else
                t.none();
        } else {
            for (int c = 0; c < 6; ++c) t.none();
        }
        auto found = last.find(&f);
        if (found != last.end()) {
            const auto& [test, m] = found->second;
            t.add(test).add(m->daicc).add(m->waicc).add(m->eraicc);
            if (log.tests[test - 1].cgiven)
                t.add(m->dqaicc).add(m->wqaicc).add(m->erqaicc);
            else
                t.none().none().none();
        } else {
            for (int c = 0; c < 7; ++c) t.none();
        }
        if (!f.identifiability.eigenvalues.empty() || f.nest == 0)
            t.add(f.identifiability.estimable);
        else
            t.none();
        if (f.bootstrap.count > 0)
            t.add(f.bootstrap.chat).add(f.bootstrap.p);
        else
            t.none().none();
        t.add(recordname(f.sexrecord));
        t.end();
    }
    return t.text;
}

// The shortest text that reads back as v (a covariate's value in a text field).
std::string shortest(double v) {
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The design data of a real parameter of a model built from design data, as the last columns of
// estimates.csv: groups and covariates as "name=value" joined by ";", empty where the real does
// not differ by it (and every one empty for other models).
void designdata(Table& t, const RealDesign& d) {
    if (!d.on) {
        for (int k = 0; k < 8; ++k) t.none();
        return;
    }
    std::string groups, covariates;
    for (const auto& [name, level] : d.groups) groups += (groups.empty() ? "" : ";") + name + "=" + level;
    for (const auto& [name, value] : d.covariates) covariates += (covariates.empty() ? "" : ";") + name + "=" + shortest(value);
    t.add(groups);
    d.cohort < 0 ? t.none() : t.add(d.cohort);
    d.age < 0 ? t.none() : t.add(d.age);
    d.age < 0 ? t.none() : t.add(d.ageplus ? "TRUE" : "FALSE");
    d.occasion < 0 ? t.none() : t.add(d.occasion);
    d.hasyear ? t.add(shortest(d.year)) : t.none();
    d.trap < 0 ? t.none() : t.add(d.trap ? "TRUE" : "FALSE");
    t.add(covariates);
}

std::string estimates(const Runlog& log) {
    Table t;
    t.header({"fit", "model", "type", "index", "label", "kind", "sex", "occasion", "estimate", "se", "lower", "upper",
              "logit_lower", "logit_upper", "flag", "groups", "cohort", "age", "age_or_more", "design_occasion", "year",
              "trap", "covariates"});
    for (std::size_t i = 0; i < log.fits.size(); ++i) {
        if (!log.fits[i]) continue;
        const FitResult& f = *log.fits[i];
        const bool identity = f.design == Design::identity;
        for (const Estimate& e : identity ? f.estimates : f.reals) {
            t.add(static_cast<int>(i + 1)).add(f.modnam).add("real").add(e.index).add(e.label);
            shared(t, e.cells);
            t.add(e.estimate).add(e.se).add(e.lower).add(e.upper);
            double lower = 0.0, upper = 0.0;
            if (logitlimits(e.estimate, e.se, lower, upper))
                t.add(lower).add(upper);
            else
                t.none().none();
            t.add(e.flag);
            designdata(t, e.design);
            t.end();
        }
        if (!identity)
            for (const Estimate& e : f.estimates) {
                t.add(static_cast<int>(i + 1)).add(f.modnam).add("beta").add(e.index).add(e.label);
                t.none().none().none();
                t.add(e.estimate).add(e.se).add(e.lower).add(e.upper);
                t.none().none();
                t.add(e.flag);
                for (int k = 0; k < 8; ++k) t.none();
                t.end();
            }
    }
    return t.text;
}

std::string averages(const Runlog& log) {
    Table t;
    t.header({"test", "label", "kind", "sex", "occasion", "estimate", "se", "lower", "upper", "models"});
    for (std::size_t i = 0; i < log.tests.size(); ++i)
        for (const Averaged& a : log.tests[i].averaged) {
            t.add(static_cast<int>(i + 1)).add(a.label).add(kindname(a.cell.kind)).add(sexname(a.cell.sex));
            t.add(a.cell.occasion).add(a.estimate).add(a.se).add(a.lower).add(a.upper).add(a.models);
            t.end();
        }
    return t.text;
}

std::string predictions(const Runlog& log) {
    Table t;
    t.header({"fit", "model", "kind", "label", "covariate", "value", "estimate", "se", "lower", "upper"});
    for (std::size_t i = 0; i < log.fits.size(); ++i) {
        if (!log.fits[i]) continue;
        for (const Prediction& p : log.fits[i]->predictions) {
            t.add(static_cast<int>(i + 1)).add(log.fits[i]->modnam).add(kindname(p.kind)).add(p.label).add(p.covariate);
            t.add(p.value).add(p.estimate).add(p.se).add(p.lower).add(p.upper);
            t.end();
        }
    }
    return t.text;
}

}  // namespace

void writecsv(const Runlog& log, const std::string& dir, Staged* staged) {
    std::string why;
    if (!csvfolder(dir, why)) runerror(why);
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::absolute(dir, ec).parent_path();
    if (!ec) std::filesystem::create_directories(parent, ec);
    if (ec) runerror("creating CSV folder (" + dir + "): " + ec.message());
    Staged own;
    Staged& into = staged ? *staged : own;
    errno = 0;
    const std::string temp = into.folder(dir);
    if (temp.empty()) runerror("creating CSV folder (" + dir + "): " + std::strerror(errno));
    const std::filesystem::path folder(temp), named(dir);
    write(folder / "models.csv", named / "models.csv", models(log));
    write(folder / "estimates.csv", named / "estimates.csv", estimates(log));
    if (std::any_of(log.tests.begin(), log.tests.end(), [](const TestResult& t) { return !t.averaged.empty(); }))
        write(folder / "averages.csv", named / "averages.csv", averages(log));
    if (std::any_of(log.fits.begin(), log.fits.end(), [](const auto& f) { return f && !f->predictions.empty(); }))
        write(folder / "predictions.csv", named / "predictions.csv", predictions(log));
    if (!staged) commit(own);
}
