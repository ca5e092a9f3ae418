// dotest: PROC TEST. Compares the models fitted since the start of the run or the last PROC TEST:
// AIC, AICc, QAIC and QAICc of each (in estimation order), a selection sort on one of them with a
// summary table, and likelihood-ratio tests between every two models whose residual degrees of
// freedom differ (the one with more is taken as the reduced model; nesting is not checked). With
// AICSAVE the models saved in the AIC file are merged first and the sorted list is written back
// after the tables. Whatever happens, the sequence of models ends empty. AICSAVE anywhere but right
// after PROC TEST, or without a file name, ends the run through runerror; too few models only warn.
#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>
#include <utility>

#include "../script/script.h"
#include "../stats/stats.h"
#include "compare.h"

namespace {

// The options of the statement: the sort key, the given c-hat and the AIC file.
struct Options {
    int isrt = 4;  // position of the sort criterion in an aic row: 1 AIC, 2 AICc, 3 QAIC, 4 QAICc
    double c = 0.0;
    bool aicsave = false;
    std::string aicname;
};

Options options(RunState& st) {
    Options opt;
    for (int i = 3; i <= st.lstwrd; ++i) {
        const std::string& w = word(st, i);
        if (sameword(w, "AICSAVE")) opt.aicsave = true;
        if (sameword(w, "SORTBY")) {
            const std::string& key = word(st, i + 1);
            if (sameword(key, "AIC")) opt.isrt = 1;
            if (sameword(key, "AICC")) opt.isrt = 2;
            if (sameword(key, "QAIC")) opt.isrt = 3;
            if (sameword(key, "QAICC")) opt.isrt = 4;
        }
        if (sameword(w, "C")) opt.c = numval(st, word(st, i + 2));
    }
    if (opt.aicsave) {
        // The file name is the fifth word; anywhere else it would name some other word as a file.
        if (!sameword(word(st, 3), "AICSAVE") || word(st, 4) != "=" || word(st, 5).empty())
            runerror(st, "AICSAVE must follow PROC TEST directly, as AICSAVE=filename, in: " + st.lststr);
        opt.aicname = word(st, 5);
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
void create(RunState& st, std::vector<T>& table, std::size_t size, const char* name) {
    try {
        table.assign(size, T{});
    } catch (const std::bad_alloc&) {
        runerror(st, std::string("allocating memory for ") + name);
    } catch (const std::length_error&) {
        runerror(st, std::string("allocating memory for ") + name);
    }
}

void swapmodels(RunState& st, std::vector<int>& isv, std::vector<std::array<double, 5>>& aic, int a, int b) {
    modsave& x = st.modsav[a];
    modsave& y = st.modsav[b];
    std::swap(isv[a], isv[b]);
    std::swap(x.modnam, y.modnam);
    std::swap(x.xllval, y.xllval);
    std::swap(aic[a], aic[b]);
    std::swap(x.ndfsav, y.ndfsav);
    std::swap(x.nestsv, y.nestsv);
    std::swap(x.modgof, y.modgof);
    std::swap(x.gofg, y.gofg);
    std::swap(x.gofdf, y.gofdf);
}

void lrtests(RunState& st) {
    std::fprintf(st.G, "\nLikelihood Ratio Tests Between Models\n");
    std::fprintf(st.G, " General              Reduced                           Degrees   Pr(Larger\n");
    std::fprintf(st.G, " Submodel             Submodel              Chi-square  Freedom  Chi-square)\n");
    std::fprintf(st.G, "----------           ----------             ----------  -------  -----------\n");
    for (int i = 1; i < st.modnum; ++i) {
        for (int j = i + 1; j <= st.modnum; ++j) {
            if (st.modsav[i].ndfsav == st.modsav[j].ndfsav) continue;
            const bool ireduced = st.modsav[i].ndfsav > st.modsav[j].ndfsav;
            const modsave& reduced = st.modsav[ireduced ? i : j];
            const modsave& general = st.modsav[ireduced ? j : i];
            double chisq = (reduced.xllval - general.xllval) * (-2);
            const long long wide = static_cast<long long>(reduced.ndfsav) - general.ndfsav;
            const int df = wide > INT_MAX ? INT_MAX : static_cast<int>(wide);
            double prob = 1;
            if (chisq > 0 && df > 0) {
                int ier = 0;
                prob = 1 - cdtr(chisq, df, ier);
                if (ier != 0) runwarn(st, "error with chi-square probability.");
            } else {
                chisq = 0;
            }
            std::fprintf(st.G, " %10s%22s %21.3f%7d%13.4f\n", general.modnam.c_str(), reduced.modnam.c_str(), chisq,
                         df, prob);
        }
    }
}

void tables(RunState& st, const Options& opt, double sumn) {
    std::vector<int> isv;
    std::vector<std::array<double, 5>> aic;
    const std::size_t size = std::max(st.modsav.size(), static_cast<std::size_t>(st.modnum) + 1);
    create(st, isv, size, "isv");
    create(st, aic, size, "aic");

    int mgm = 1;
    for (int i = 1; i <= st.modnum; ++i) {
        const modsave& rec = st.modsav[i];
        isv[i] = i;
        aic[i][1] = -2 * rec.xllval + 2 * rec.nestsv;
        aic[i][2] = aic[i][1] + smallsample(rec.nestsv, sumn);
        if (rec.nestsv > st.modsav[mgm].nestsv) mgm = i;
    }

    double c = opt.c;
    if (c < 1 && st.modsav[mgm].gofdf != 0) c = st.modsav[mgm].gofg / st.modsav[mgm].gofdf;
    if (c < 1) c = 1;

    std::fprintf(st.G, "\n");
    std::fprintf(st.G, "  Note: AICc adds a small-sample correction to AIC; QAIC and QAICc also divide\n");
    std::fprintf(st.G, "  -2 log-likelihood by the overdispersion factor c. Modified criteria as in\n");
    std::fprintf(st.G, "  Burnham and Anderson (1998), Model Selection and Inference.\n");
    std::fprintf(st.G, "\n  Most General Model:%s\n", st.modsav[mgm].modnam.c_str());
    std::fprintf(st.G, "  n=%d c=%f\n", truncated(sumn), c);

    std::fprintf(st.G, "  Model   K    AIC         AICc         QAIC         QAICc\n");
    for (int i = 1; i <= st.modnum; ++i) {
        const modsave& rec = st.modsav[i];
        aic[i][3] = (-2 * rec.xllval) / c + 2 * rec.nestsv;
        aic[i][4] = aic[i][3] + smallsample(rec.nestsv, sumn);
        std::fprintf(st.G, "%4d", i);
        std::fprintf(st.G, " %7d", rec.nestsv);
        for (int k = 1; k <= 4; ++k) std::fprintf(st.G, " %12.6f", aic[i][k]);
        std::fprintf(st.G, "\n");
    }

    // Selection sort; entry i is swapped with the smallest even when that is itself, so equal
    // values can change places (the sort is not stable).
    for (int i = 1; i < st.modnum; ++i) {
        int lo = i;
        for (int j = i + 1; j <= st.modnum; ++j)
            if (aic[lo][opt.isrt] > aic[j][opt.isrt]) lo = j;
        swapmodels(st, isv, aic, i, lo);
    }

    std::fprintf(st.G, "\n               Log-\n");
    std::fprintf(st.G, "  Submodel  likelihood    NDF    AIC       G-O-F    AICC      QAIC      QAICC\n");
    std::fprintf(st.G, " ---------  ----------    --- ---------    ------  -------   -------   -------\n");
    for (int i = 1; i <= st.modnum; ++i) {
        const modsave& rec = st.modsav[i];
        std::fprintf(st.G, "%d %-10s %10.4f %5d %11.5f %6.4f %9.4f %9.4f %9.4f\n", isv[i], rec.modnam.c_str(),
                     rec.xllval, rec.ndfsav, aic[i][1], rec.modgof, aic[i][2], aic[i][3], aic[i][4]);
    }

    lrtests(st);

    // The file is rewritten only once every table is out, with the models in sorted order.
    if (opt.aicsave) aicwrite(st, opt.aicname, aic);
}

}  // namespace

void dotest(RunState& st, FILE* F) {
    double sumn = 0;
    for (int c = 1; c <= st.ncoht && c < static_cast<int>(st.n.size()); ++c) sumn = sumn + st.n[c];
    const Options opt = options(st);
    if (st.modnum > 0 && st.modnum >= static_cast<int>(st.modsav.size()))
        runerror(st, "PROC TEST: the table of models holds fewer records than " + std::to_string(st.modnum));

    bool rewrite = false;
    if (opt.aicsave) rewrite = aicread(st, opt.aicname);

    getcmd(st, F);

    if (st.modnum <= 1) {
        runwarn(st, "Not enough PROC ESTIMATE statements to generate models for testing.");
    } else {
        Options use = opt;
        use.aicsave = opt.aicsave && rewrite;
        tables(st, use, sumn);
    }

    st.modnum = 0;
    runwarn(st, "Sequence of models reinitialized to zero.");
}
