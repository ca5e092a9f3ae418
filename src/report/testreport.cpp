// writetest: PROC TEST's report of a comparison: the note on the criteria, the most general model
// and c, the criteria of every model in estimation order, the summary table in sorted order, the
// likelihood-ratio tests, the AIC file's warnings, the model table and the averaged real parameters.
#include <climits>
#include <cstdio>

#include "views.h"

namespace {

// The report prints the likelihood-ratio tests among the first lrt_models models of the sorted
// table, a number of rows that does not grow with the square of a long list; a line counts the
// others, which the results (and so the JSON document) hold in full.
constexpr int lrt_models = 50;

// n for the "n=" line, truncated; a sum beyond the range of int shows as the nearest int.
int truncated(double n) {
    // Written as a negation so that a NaN, which fails every comparison, also leaves here as
    // INT_MIN; converting a NaN or an out-of-range double to int is undefined. With this test and
    // the next, 41.9 gives 41 and 3e9 gives 2147483647.
    if (!(n > INT_MIN)) return INT_MIN;
    if (n >= INT_MAX) return INT_MAX;
    return static_cast<int>(n);
}

// Prints two listings from two lists: r.criteria under a running number counted here, then
// r.models under the number each model carries. The warnings go first, so they stand above the
// note and the tables.
void criteria(Report& rep, const TestResult& r) {
    FILE* G = rep.G;
    for (const std::string& w : r.cwarnings) runwarn(rep, w);
    std::fprintf(G, "\n");
    std::fprintf(G, "  Note: AICc adds a small-sample correction to AIC; QAIC and QAICc also divide\n");
    std::fprintf(G, "  -2 log-likelihood by the overdispersion factor c. Modified criteria as in\n");
    std::fprintf(G, "  Burnham and Anderson (1998), Model Selection and Inference.\n");
    std::fprintf(G, "\n  Most General Model:%s\n", r.mostgeneral.c_str());
    std::fprintf(G, "  n=%d c=%f\n", truncated(r.n), r.c);
    // Written only when c has a bootstrap behind it. The refits shown are those that did not fail:
    // a count of 200 with 3 failed prints 197. The c-hat is printed as computed, so 0.8 appears as
    // "0.800, taken as 1".
    if (r.cfrom) {
        const Bootstrap& boot = r.cfrom->bootstrap;
        std::fprintf(G, "  c: bootstrap c-hat of %s, observed deviance %.3f / mean %.3f of %d refits = %.3f%s\n",
                     r.mostgeneral.c_str(), boot.observed, boot.mean, boot.count - boot.failed, boot.chat,
                     boot.chat < 1 ? ", taken as 1" : "");
    }
    std::fprintf(G, "  Model   K    AIC         AICc         QAIC         QAICc\n");
    int i = 0;
    for (const Compared& m : r.criteria) {
        std::fprintf(G, "%4d", ++i);
        std::fprintf(G, " %7d", m.nest);
        // The order of this list must match the column headings above; nothing else ties a value
        // to its column.
        for (double v : {m.aic, m.aicc, m.qaic, m.qaicc}) std::fprintf(G, " %12.6f", v);
        std::fprintf(G, "\n");
    }

    std::fprintf(G, "\n               Log-\n");
    std::fprintf(G, "  Submodel  likelihood    NDF    AIC       G-O-F    AICC      QAIC      QAICC\n");
    std::fprintf(G, " ---------  ----------    --- ---------    ------  -------   -------   -------\n");
    for (const Compared& m : r.models)
        std::fprintf(G, "%d %-10s %10.4f %5d %11.5f %6.4f %9.4f %9.4f %9.4f\n", m.number, m.name.c_str(), m.xll, m.ndf,
                     m.aic, m.gof, m.aicc, m.qaic, m.qaicc);
}

// Goes through every test, printing a row or counting it as left out, so the printed rows and the
// closing count together account for all of r.ratios.
void ratiotests(Report& rep, const TestResult& r) {
    std::fprintf(rep.G, "\nLikelihood Ratio Tests Between Models\n");
    std::fprintf(rep.G, " General              Reduced                           Degrees   Pr(Larger\n");
    std::fprintf(rep.G, " Submodel             Submodel              Chi-square  Freedom  Chi-square)\n");
    std::fprintf(rep.G, "----------           ----------             ----------  -------  -----------\n");
    long unprinted = 0;
    for (const RatioTest& t : r.ratios) {
        // Stands before the limit on rows, so a failed probability is reported even when its test
        // is not printed. For a printed test the warning comes just above its row.
        if (t.probfailed) runwarn(rep, "error with chi-square probability.");
        // The later of the two models decides: a test between models 3 and 50 is printed, one
        // between 3 and 51 is only counted. Fifty models form 50*49/2 = 1225 pairs, however long
        // the table is.
        if (t.later <= lrt_models)
            std::fprintf(rep.G, " %10s%22s %21.3f%7d%13.4f\n", t.general.c_str(), t.reduced.c_str(), t.chisq, t.df,
                         t.prob);
        else
            ++unprinted;
    }
    if (unprinted > 0)
        std::fprintf(rep.G,
                     " ... and %ld more tests, each with a model below the first %d of the %d in the table: not printed "
                     "here; the JSON document (--json) holds every one.\n",
                     unprinted, lrt_models, static_cast<int>(r.models.size()));
}

// Rows keep the order of r.table; nothing is sorted here. The QAICc columns are appended under the
// same condition to the heading, the rule and each row, so a change to one width or condition must
// be made in all three.
void modeltable(Report& rep, const TestResult& r) {
    FILE* G = rep.G;
    std::fprintf(G, "\n  Model table: best first by %s; Akaike weights and evidence ratios against the best\n",
                 r.cgiven ? "QAICc (c given)" : "AICc");
    std::fprintf(G, "  %-10s %6s %9s %13s %12s %9s %10s", "Model", "K", "Estimable", "AICc", "Delta AICc", "Weight",
                 "Evidence");
    if (r.cgiven) std::fprintf(G, " %13s %12s %9s %10s", "QAICc", "Delta QAICc", "Weight", "Evidence");
    std::fprintf(G, "\n  %-10s %6s %9s %13s %12s %9s %10s", "----------", "------", "---------", "------------",
                 "-----------", "--------", "---------");
    if (r.cgiven) std::fprintf(G, " %13s %12s %9s %10s", "------------", "-----------", "--------", "---------");
    std::fprintf(G, "\n");
    for (const Compared& m : r.table) {
        // The evidence ratio is printed with three significant digits, not fixed decimals, because
        // it can grow very large: 1234567 shows as 1.23e+06 and stays within its column.
        std::fprintf(G, "  %-10s %6d %9d %13.6f %12.6f %9.6f %10.3g", m.name.c_str(), m.nest, m.estimable, m.aicc,
                     m.daicc, m.waicc, m.eraicc);
        if (r.cgiven) std::fprintf(G, " %13.6f %12.6f %9.6f %10.3g", m.qaicc, m.dqaicc, m.wqaicc, m.erqaicc);
        std::fprintf(G, "\n");
    }
    std::fprintf(G, "  Number of models: %d\n", static_cast<int>(r.table.size()));
}

// A non-empty averagewarning takes the place of the whole table: it is written as a warning and no
// heading follows.
void averages(Report& rep, const TestResult& r) {
    if (!r.averagewarning.empty()) {
        runwarn(rep, r.averagewarning);
        return;
    }
    FILE* G = rep.G;
    int models = 0;
    // Counts only the models that hold a fit, so the heading can give fewer than r.models has. The
    // last column of the table is a separate count, kept for each parameter.
    for (const Compared& m : r.models) models += m.fit ? 1 : 0;
    std::fprintf(G, "\n  Model-averaged real parameters: %d models with %s weights; unconditional standard errors\n",
                 models, r.cgiven ? "QAICc" : "AICc");
    std::fprintf(G, "  (Burnham and Anderson 2002, eq. 4.9)%s\n", r.cgiven ? "; the models' variances multiplied by c" : "");
    std::fprintf(G, "  %-20s %13s %12s %12s %12s  %6s\n", "Parameter", "Estimate", "Std. Error", "Lower", "Upper",
                 "Models");
    std::fprintf(G, "  %-20s %13s %12s %12s %12s  %6s\n", "--------------------", "------------", "-----------",
                 "-----------", "-----------", "------");
    for (const Averaged& a : r.averaged)
        std::fprintf(G, "  %-20s %13.6f %12.6f %12.6f %12.6f  %6d\n", a.label.c_str(), a.estimate, a.se, a.lower,
                     a.upper, a.models);
}

}  // namespace

// The order of the calls is the order of the report and also that of the warnings kept in
// rep.warned. A result that compared nothing returns at once, leaving even its warnings unwritten.
void writetest(Report& rep, const TestResult& r) {
    if (!r.compared) return;
    criteria(rep, r);
    ratiotests(rep, r);
    for (const std::string& w : r.filewarnings) runwarn(rep, w);
    // A single text, not a list; empty means there is nothing to warn of. It stands just above the
    // model table.
    if (!r.mixed.empty()) runwarn(rep, r.mixed);
    modeltable(rep, r);
    if (r.average) averages(rep, r);
}
