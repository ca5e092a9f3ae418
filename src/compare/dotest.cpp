// dotest: PROC TEST. Compares the models fitted since the start of the run or the last PROC TEST:
// AIC, AICc, QAIC and QAICc of each (in estimation order), a selection sort on one of them with a
// summary table, and likelihood-ratio tests between every two models whose residual degrees of
// freedom differ (the one with more is taken as the reduced model; nesting is not checked). With
// AICSAVE the models saved in the AIC file are merged first and the sorted list is written back
// after the tables. C=BOOT takes c-hat from the parametric bootstrap of the most general model
// (observed deviance / mean of the bootstrap deviances, at least 1). Whatever happens, the sequence
// of models ends empty. AICSAVE anywhere but right after PROC TEST, or without a file name, ends
// the run through runerror; too few models only warn. A model whose log-likelihood is not a finite
// number (a fit that ran away) is left out of everything, with a warning naming it, before the AIC
// file is read: its record there, if any, is merged as if the model had not been fitted. The AIC
// file stays locked from its reading to its writing (AicFile). The result keeps what was compared
// and how (TestInput), and retest computes the same comparison again from it.
#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

#include "../core/alloc.h"
#include "../core/textf.h"
#include "../stats/stats.h"
#include "compare.h"

namespace {

// The options of the statement: the sort key, the given c-hat and the AIC file.
struct Options {
    int isrt = 4;  // position of the sort criterion in an aic row: 1 AIC, 2 AICc, 3 QAIC, 4 QAICc
    double c = 0.0;
    bool cgiven = false;
    bool cboot = false;    // C=BOOT: c-hat from the parametric bootstrap of the most general model
    bool average = false;  // AVERAGE: model-averaged real parameters
    bool aicsave = false;
    std::string aicname;
};

// A SORTBY whose criterion the sort will not see gets a warning (the models are then sorted by
// QAICc, the default); every word that no option takes gets one too.
void unknown(const Reader& rd, Report& rep) {
    for (int i = 3; i <= rd.lstwrd; ++i) {
        if (!sameword(word(rd, i), "SORTBY")) continue;
        const std::string& key = word(rd, i + 1);
        if (key == "=")
            scriptwarn(rep, "SORTBY takes its criterion as the next word (SORTBY " + word(rd, i + 2) +
                                "), not after \"=\"; the models are sorted by QAICc");
        else if (!key.empty() && !sameword(key, "AIC") && !sameword(key, "AICC") && !sameword(key, "QAIC") &&
                 !sameword(key, "QAICC"))
            scriptwarn(rep, "SORTBY " + key + ": the criterion is AIC, AICC, QAIC or QAICC; the models are sorted by QAICc");
    }
    unknownoptions(rd, rep, "TEST", {"AICSAVE", "C"}, {"AVERAGE"}, {"SORTBY"});
}

Options options(const Reader& rd, Report& rep) {
    Options opt;
    for (int i = 3; i <= rd.lstwrd; ++i) {
        const std::string& w = word(rd, i);
        if (sameword(w, "AICSAVE")) opt.aicsave = true;
        if (sameword(w, "SORTBY")) {
            const std::string& key = word(rd, i + 1);
            if (sameword(key, "AIC")) opt.isrt = 1;
            if (sameword(key, "AICC")) opt.isrt = 2;
            if (sameword(key, "QAIC")) opt.isrt = 3;
            if (sameword(key, "QAICC")) opt.isrt = 4;
        }
        if (sameword(w, "C")) {
            const std::string& value = word(rd, i + 2);
            opt.cboot = sameword(value, "BOOT");
            opt.c = opt.cboot ? 0.0 : numval(rd, rep, value, "C");
            opt.cgiven = true;
        }
        if (sameword(w, "AVERAGE")) opt.average = true;
    }
    unknown(rd, rep);
    if (opt.aicsave) {
        // The file name is the fifth word; anywhere else it would name some other word as a file.
        if (!sameword(word(rd, 3), "AICSAVE") || word(rd, 4) != "=" || word(rd, 5).empty())
            runerror(rep, "AICSAVE must follow PROC TEST directly, as AICSAVE=filename, in: " + rd.stmt);
        opt.aicname = word(rd, 5);
    }
    return opt;
}

// The small-sample term 2K(K+1)/(n-K-1), in doubles so that no K read from a file can overflow.
double smallsample(int nestsv, double n) {
    const double k = nestsv;
    return (k + k) * (k + 1) / ((n - k) - 1);
}

// n for the "n=" line, truncated; a sum beyond the range of int shows as the nearest int.
int truncated(double n) {
    if (!(n > INT_MIN)) return INT_MIN;
    if (n >= INT_MAX) return INT_MAX;
    return static_cast<int>(n);
}

template <class T>
void create(Report& rep, std::vector<T>& table, std::size_t size, const char* name) {
    allocate(rep, name, [&] { table.assign(size, T{}); });
}

void swapmodels(Saved& saved, std::vector<int>& isv, std::vector<std::array<double, 5>>& aic, int a, int b) {
    modsave& x = saved.modsav[a];
    modsave& y = saved.modsav[b];
    std::swap(isv[a], isv[b]);
    std::swap(x.modnam, y.modnam);
    std::swap(x.xllval, y.xllval);
    std::swap(aic[a], aic[b]);
    std::swap(x.ndfsav, y.ndfsav);
    std::swap(x.nestsv, y.nestsv);
    std::swap(x.modgof, y.modgof);
    std::swap(x.gofg, y.gofg);
    std::swap(x.gofdf, y.gofdf);
    std::swap(x.fit, y.fit);
    std::swap(x.nonfinite, y.nonfinite);
}

// The report prints the likelihood-ratio tests among the first lrt_models models of the sorted
// table, a number of rows that does not grow with the square of a long list; a line counts the
// others, which the results (and so the JSON document) hold in full.
constexpr int lrt_models = 50;

void lrtests(Report& rep, const Saved& saved, TestResult& result) {
    std::fprintf(rep.G, "\nLikelihood Ratio Tests Between Models\n");
    std::fprintf(rep.G, " General              Reduced                           Degrees   Pr(Larger\n");
    std::fprintf(rep.G, " Submodel             Submodel              Chi-square  Freedom  Chi-square)\n");
    std::fprintf(rep.G, "----------           ----------             ----------  -------  -----------\n");
    long unprinted = 0;
    for (int i = 1; i < saved.modnum; ++i) {
        for (int j = i + 1; j <= saved.modnum; ++j) {
            if (saved.modsav[i].ndfsav == saved.modsav[j].ndfsav) continue;
            const bool ireduced = saved.modsav[i].ndfsav > saved.modsav[j].ndfsav;
            const modsave& reduced = saved.modsav[ireduced ? i : j];
            const modsave& general = saved.modsav[ireduced ? j : i];
            double chisq = (reduced.xllval - general.xllval) * (-2);
            const long long wide = static_cast<long long>(reduced.ndfsav) - general.ndfsav;
            const int df = wide > INT_MAX ? INT_MAX : static_cast<int>(wide);
            double prob = 1;
            if (chisq > 0 && df > 0) {
                int ier = 0;
                prob = 1 - cdtr(chisq, df, ier);
                if (ier != 0) runwarn(rep, "error with chi-square probability.");
            } else {
                chisq = 0;
            }
            if (j <= lrt_models)
                std::fprintf(rep.G, " %10s%22s %21.3f%7d%13.4f\n", general.modnam.c_str(), reduced.modnam.c_str(),
                             chisq, df, prob);
            else
                ++unprinted;
            result.ratios.push_back({general.modnam, reduced.modnam, chisq, df, prob});
        }
    }
    if (unprinted > 0)
        std::fprintf(rep.G,
                     " ... and %ld more tests, each with a model below the first %d of the %d in the table: not printed "
                     "here; the JSON document (--json) holds every one.\n",
                     unprinted, lrt_models, saved.modnum);
}

void tables(Report& rep, Saved& saved, const Options& opt, double sumn, const std::vector<int>& numbers, AicFile& file,
            TestResult& result) {
    std::vector<int> isv;
    std::vector<std::array<double, 5>> aic;
    const std::size_t size = std::max(saved.modsav.size(), static_cast<std::size_t>(saved.modnum) + 1);
    create(rep, isv, size, "isv");
    create(rep, aic, size, "aic");

    int mgm = 1;
    for (int i = 1; i <= saved.modnum; ++i) {
        const modsave& rec = saved.modsav[i];
        isv[i] = numbers[i];
        aic[i][1] = -2 * rec.xllval + 2 * rec.nestsv;
        aic[i][2] = aic[i][1] + smallsample(rec.nestsv, sumn);
        if (rec.nestsv > saved.modsav[mgm].nestsv) mgm = i;
    }

    double c = opt.c;
    // C=BOOT: the bootstrap's c-hat of the most general model (at least 1); without one, the usual.
    const Bootstrap* boot = nullptr;
    if (opt.cboot) {
        const modsave& general = saved.modsav[mgm];
        if (general.fit && general.fit->bootstrap.count > 0 && std::isfinite(general.fit->bootstrap.chat))
            boot = &general.fit->bootstrap;
        else if (general.fit && general.fit->bootstrap.count > 0)
            runwarn(rep, "C=BOOT: every one of the " + std::to_string(general.fit->bootstrap.count) +
                             " bootstrap refits of the most general model, " + general.modnam +
                             ", failed, so it has no bootstrap c-hat; c is taken as without C (its G / df, at least 1)");
        else
            runwarn(rep, "C=BOOT: the most general model, " + general.modnam + ", has no parametric bootstrap "
                         "(BOOTSTRAP=n on its PROC ESTIMATE); c is taken as without C (its G / df, at least 1)");
    }
    if (boot) c = std::max(boot->chat, 1.0);
    if (!boot && c < 1 && saved.modsav[mgm].gofdf != 0) c = saved.modsav[mgm].gofg / saved.modsav[mgm].gofdf;
    if (c < 1) c = 1;

    std::fprintf(rep.G, "\n");
    std::fprintf(rep.G, "  Note: AICc adds a small-sample correction to AIC; QAIC and QAICc also divide\n");
    std::fprintf(rep.G, "  -2 log-likelihood by the overdispersion factor c. Modified criteria as in\n");
    std::fprintf(rep.G, "  Burnham and Anderson (1998), Model Selection and Inference.\n");
    std::fprintf(rep.G, "\n  Most General Model:%s\n", saved.modsav[mgm].modnam.c_str());
    std::fprintf(rep.G, "  n=%d c=%f\n", truncated(sumn), c);
    if (boot)
        std::fprintf(rep.G, "  c: bootstrap c-hat of %s, observed deviance %.3f / mean %.3f of %d refits = %.3f%s\n",
                     saved.modsav[mgm].modnam.c_str(), boot->observed, boot->mean, boot->count - boot->failed,
                     boot->chat, boot->chat < 1 ? ", taken as 1" : "");
    result.mostgeneral = saved.modsav[mgm].modnam;
    result.n = sumn;
    result.c = c;
    result.cgiven = opt.cgiven;
    static const char* const sortnames[] = {"", "AIC", "AICc", "QAIC", "QAICc"};
    result.sortby = sortnames[opt.isrt];

    std::fprintf(rep.G, "  Model   K    AIC         AICc         QAIC         QAICc\n");
    for (int i = 1; i <= saved.modnum; ++i) {
        const modsave& rec = saved.modsav[i];
        aic[i][3] = (-2 * rec.xllval) / c + 2 * rec.nestsv;
        aic[i][4] = aic[i][3] + smallsample(rec.nestsv, sumn);
        std::fprintf(rep.G, "%4d", i);
        std::fprintf(rep.G, " %7d", rec.nestsv);
        for (int k = 1; k <= 4; ++k) std::fprintf(rep.G, " %12.6f", aic[i][k]);
        std::fprintf(rep.G, "\n");
    }

    // Selection sort; entry i is swapped with the smallest even when that is itself, so equal
    // values can change places (the sort is not stable).
    for (int i = 1; i < saved.modnum; ++i) {
        int lo = i;
        for (int j = i + 1; j <= saved.modnum; ++j)
            if (aic[lo][opt.isrt] > aic[j][opt.isrt]) lo = j;
        swapmodels(saved, isv, aic, i, lo);
    }

    std::fprintf(rep.G, "\n               Log-\n");
    std::fprintf(rep.G, "  Submodel  likelihood    NDF    AIC       G-O-F    AICC      QAIC      QAICC\n");
    std::fprintf(rep.G, " ---------  ----------    --- ---------    ------  -------   -------   -------\n");
    for (int i = 1; i <= saved.modnum; ++i) {
        const modsave& rec = saved.modsav[i];
        std::fprintf(rep.G, "%d %-10s %10.4f %5d %11.5f %6.4f %9.4f %9.4f %9.4f\n", isv[i], rec.modnam.c_str(),
                     rec.xllval, rec.ndfsav, aic[i][1], rec.modgof, aic[i][2], aic[i][3], aic[i][4]);
        Compared m;
        m.number = isv[i];
        m.name = rec.modnam;
        m.xll = rec.xllval;
        m.nest = rec.nestsv;
        m.estimable = rec.fit && !rec.fit->identifiability.eigenvalues.empty() ? rec.fit->identifiability.estimable
                                                                                : rec.nestsv;
        m.ndf = rec.ndfsav;
        m.gof = rec.modgof;
        m.aic = aic[i][1], m.aicc = aic[i][2], m.qaic = aic[i][3], m.qaicc = aic[i][4];
        m.fit = rec.fit;
        result.models.push_back(m);
    }

    lrtests(rep, saved, result);

    // The file is rewritten only once every table is out, with the models in sorted order.
    if (opt.aicsave) aicwrite(rep, saved, file, aic);
}

// Log-likelihoods with and without the multinomial coefficients differ by a constant that has
// nothing to do with the fit: a comparison that mixes them ranks the models by it.
void comparable(Report& rep, const TestResult& result) {
    const Compared* with = nullptr;
    const Compared* without = nullptr;
    for (const Compared& m : result.models) {
        if (!m.fit) continue;
        (m.fit->multinomial ? with : without) = &m;
    }
    if (with && without)
        runwarn(rep, "the log-likelihood of " + with->name + " holds the multinomial coefficients (an identity design), "
                     "that of " + without->name + " does not (a design matrix, or NOB): their criteria differ by a "
                     "constant and do not compare the fits");
}

// Takes the models whose log-likelihood is not a finite number out of the table, with a warning
// naming each; the others keep their order. Returns each kept model's place in estimation order,
// 1..modnum at 1..modnum.
std::vector<int> leaveout(Report& rep, Saved& saved) {
    std::vector<int> numbers(1, 0);
    int kept = 0;
    for (int i = 1; i <= saved.modnum; ++i) {
        const modsave& rec = saved.modsav[i];
        if (rec.nonfinite || !std::isfinite(rec.xllval)) {
            const double v = rec.xllval;
            runwarn(rep, "PROC TEST leaves out model " + rec.modnam + ": its log-likelihood is " +
                             (std::isnan(v) ? "nan" : std::isinf(v) ? (v > 0 ? "inf" : "-inf") : textf("%g", v)) +
                             ", not a finite number (the fit ran away).");
            continue;
        }
        ++kept;
        if (kept != i) std::swap(saved.modsav[kept], saved.modsav[i]);
        numbers.push_back(i);
    }
    saved.modnum = kept;
    return numbers;
}

// The comparison of models 1..modnum of saved (numbers: their places in estimation order): too few
// only warn; else the tables, the model table and, with AVERAGE, the averages, and the AIC file
// rewritten when rewrite.
void comparemodels(Report& rep, Saved& saved, const Options& opt, const std::vector<int>& numbers, AicFile& file,
             bool rewrite, TestResult& result, double sumn) {
    if (saved.modnum <= 1) {
        runwarn(rep, "Not enough PROC ESTIMATE statements to generate models for testing.");
        return;
    }
    Options use = opt;
    use.aicsave = opt.aicsave && rewrite;
    tables(rep, saved, use, sumn, numbers, file, result);
    comparable(rep, result);
    modeltable(rep, result);
    if (opt.average) average(rep, result);
}

}  // namespace

TestResult dotest(Reader& rd, Report& rep, const Study& study, int npar, Saved& saved, bool savefile) {
    TestResult result;
    double sumn = 0;
    for (int c = 1; c <= study.ncoht && c < static_cast<int>(study.n.size()); ++c) sumn = sumn + study.n[c];
    const Options opt = options(rd, rep);
    if (saved.modnum > 0 && saved.modnum >= static_cast<int>(saved.modsav.size()))
        internalerror(rep, "dotest", "the table of models holds fewer records than " + std::to_string(saved.modnum));
    result.input = TestInput{opt.isrt, opt.c, opt.cgiven, opt.cboot, opt.average, sumn, {}, {}};
    for (int i = 1; i <= saved.modnum; ++i) result.input.fits.push_back(saved.modsav[i].fit);

    const int fitted = saved.modnum;
    std::vector<int> numbers = leaveout(rep, saved);
    const int kept = saved.modnum;
    AicFile file(opt.aicname);
    bool rewrite = false;
    if (opt.aicsave) rewrite = aicread(rep, saved, npar, file);
    if (opt.aicsave && !savefile) {
        runwarn(rep, "AICSAVE=" + opt.aicname + ": a part of a sharded run (--shard) reads the AIC file but leaves it "
                     "as it was; the runs of a cluster collect their results as JSON documents (brantolex merge)");
        rewrite = false;
    }
    // The records of the file follow the models of this run.
    for (int i = kept + 1; i <= saved.modnum; ++i) {
        numbers.push_back(fitted + i - kept);
        const modsave& rec = saved.modsav[i];
        result.input.records.push_back({rec.modnam, rec.xllval, rec.nestsv, rec.ndfsav, rec.modgof, rec.gofg, rec.gofdf});
    }

    getcmd(rd, rep);
    comparemodels(rep, saved, opt, numbers, file, rewrite, result, sumn);
    saved.modnum = 0;
    runwarn(rep, "Sequence of models reinitialized to zero.");
    return result;
}

TestResult retest(Report& rep, const TestInput& input) {
    TestResult result;
    result.input = input;
    Saved saved;
    saved.modsav.assign(input.fits.size() + input.records.size() + 1, modsave{});
    for (const std::shared_ptr<const FitResult>& fit : input.fits) {
        // The record of a fit, as PROC ESTIMATE files it.
        modsave& rec = saved.modsav[++saved.modnum];
        rec.modnam = fit->modnam;
        rec.ndfsav = fit->gof.ran ? fit->gof.ndf : 0;
        rec.modgof = fit->gof.ran ? fit->gof.prob : 0.0;
        rec.gofg = fit->gof.ran ? fit->gof.chisq : 0.0;
        rec.gofdf = fit->gof.ran ? fit->gof.ndf : 0;
        rec.xllval = fit->xll;
        rec.nestsv = fit->nest;
        rec.nonfinite = fit->nonfinite;
        rec.fit = fit;
    }
    const int fitted = saved.modnum;
    std::vector<int> numbers = leaveout(rep, saved);
    const int kept = saved.modnum;
    // The file's records as aicread merges them: after the models kept, except those of their names.
    for (const AicRecord& r : input.records) {
        bool known = false;
        for (int j = 1; j <= kept && !known; ++j) known = saved.modsav[j].modnam == r.name;
        if (known) continue;
        modsave& rec = saved.modsav[++saved.modnum];
        rec = modsave{r.name, r.xll, r.gof, r.g, r.nest, r.ndf, r.gdf, nullptr, false};
        numbers.push_back(fitted + saved.modnum - kept);
    }
    Options opt;
    opt.isrt = input.isrt;
    opt.c = input.c;
    opt.cgiven = input.cgiven;
    opt.cboot = input.cboot;
    opt.average = input.average;
    AicFile none("");
    comparemodels(rep, saved, opt, numbers, none, false, result, input.n);
    return result;
}
