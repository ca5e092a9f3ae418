// The example scripts of examples/, run end to end. Their headline results (function values,
// estimates, log-likelihoods, the model ranking) are checked against an independent computation:
// the example cases of tests/reference/cjs2sex.py, a likelihood written from the model's definition
// in Python and polished at 40 digits, which shares no code with the program. For the dipper data
// the constant model also agrees with the published values (survival 0.560, capture 0.903).
// The examples run with the current defaults; tests/fixtures/classic holds them as they were
// before they said so (the original language alone), whose reports keep the classic figures.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

std::string example(const std::string& name) { return slurp(std::string(BRANTOLEX_SOURCE_DIR) + "/examples/" + name); }

// The classic script of an example: the example as it stood in the original language alone.
std::string classic(const std::string& name) {
    return slurp(std::string(BRANTOLEX_SOURCE_DIR) + "/tests/fixtures/classic/" + name);
}

// The report of one fit: from its "Final function value" line to the next one (or the end).
std::vector<std::string> fits(const std::string& report) {
    const std::string mark = "     Final function value";
    std::vector<std::string> out;
    for (std::size_t at = report.find(mark); at != std::string::npos;) {
        std::size_t next = report.find(mark, at + mark.size());
        out.push_back(report.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return out;
}

// The fits of an example run with the current defaults, which must end well with an empty console and
// no warning in the report; the run itself in r.
std::vector<std::string> quietfits(const std::string& name, RunResult& r) {
    r = runscript(example(name));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.report.find("WARNING"), std::string::npos) << r.report;
    return fits(r.report);
}

// The number that follows the first occurrence of label in text; NaN when the label is missing.
double after(const std::string& text, const std::string& label) {
    std::size_t at = text.find(label);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

struct Row {
    int index = 0;
    std::string label;
    double value = 0, se = 0, lower = 0, upper = 0;
};

// The rows of the nth (from 0) table of estimates of a fit: "I  label  S(i)  SE  lower  upper".
std::vector<Row> table(const std::string& fit, int nth) {
    std::size_t at = 0;
    for (int k = 0; k <= nth; ++k) {
        at = fit.find("95% Confidence Interval", at);
        if (at == std::string::npos) return {};
        at += 1;
    }
    std::istringstream lines(fit.substr(at));
    std::string line;
    for (int skip = 0; skip < 3; ++skip) std::getline(lines, line);  // title, heading, rule
    std::vector<Row> rows;
    while (std::getline(lines, line) && !line.empty()) {
        // The label may hold blanks ("PHI M 1-2"): the four numbers are the last four fields.
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (f.size() < 6) break;
        Row r;
        char* end = nullptr;
        r.index = static_cast<int>(std::strtol(f[0].c_str(), &end, 10));
        if (*end) break;
        const std::size_t n = f.size();
        for (std::size_t k = 1; k + 4 < n; ++k) r.label += (k > 1 ? " " : "") + f[k];
        r.value = std::strtod(f[n - 4].c_str(), nullptr);
        r.se = std::strtod(f[n - 3].c_str(), nullptr);
        r.lower = std::strtod(f[n - 2].c_str(), nullptr);
        r.upper = std::strtod(f[n - 1].c_str(), nullptr);
        rows.push_back(r);
    }
    return rows;
}

// The models of the PROC TEST summary table, in the order printed.
std::vector<std::string> ranking(const std::string& report) {
    std::size_t at = report.find(" ---------  ----------    --- ---------");
    if (at == std::string::npos) return {};
    std::istringstream lines(report.substr(at));
    std::string line, number, name;
    std::getline(lines, line);
    std::vector<std::string> names;
    while (std::getline(lines, line) && !line.empty()) {
        std::istringstream fields(line);
        fields >> number >> name;
        names.push_back(name);
    }
    return names;
}

// One model's expected headline values, from `python3 tests/reference/cjs2sex.py examples`.
struct Expected {
    const char* name;
    double f;                   // minimised negative log-likelihood ("Final function value")
    double loglik;              // the log-likelihood line
    std::vector<double> reals;  // the real parameters, in PIM order
    std::vector<double> se;     // their standard errors, where checked (empty: not checked)
    double G;                   // goodness-of-fit G statistic (identity designs; 0: none)
    int ndf;                    // its degrees of freedom
};

constexpr double ftol = 1e-6;    // relative, function values and log-likelihoods
constexpr double esttol = 1e-4;  // absolute, estimates

void expectnear(double got, double want, double reltol, const std::string& what) {
    EXPECT_LE(std::fabs(got - want), reltol * std::fabs(want)) << what << ": got " << got << ", want " << want;
}

// Checks the fit against its expected values; realtable is the table holding the real parameters.
void checkfit(const std::string& fit, const Expected& e, int realtable, double setol) {
    SCOPED_TRACE(e.name);
    expectnear(after(fit, "Final function value"), e.f, ftol, "function value");
    expectnear(after(fit, "Log-likelihood ="), e.loglik, ftol, "log-likelihood");
    std::vector<Row> rows = table(fit, realtable);
    ASSERT_EQ(rows.size(), e.reals.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NEAR(rows[i].value, e.reals[i], esttol) << "real parameter " << i + 1;
        if (i < e.se.size()) expectnear(rows[i].se, e.se[i], setol, "standard error " + std::to_string(i + 1));
    }
    if (e.G > 0) {
        // "@@ model code 0 ndf G ..." carries G to six significant digits.
        std::istringstream at(fit.substr(fit.find("@@") + 2));
        int model = 0, code = 0, zero = 0, ndf = 0;
        double G = 0;
        at >> model >> code >> zero >> ndf >> G;
        EXPECT_EQ(ndf, e.ndf);
        expectnear(G, e.G, 1e-5, "G");
    }
}

}  // namespace

// examples/dipper.inp: five identity-design models, every capture sexed (sexing fixed at 1), on the
// current defaults (a data file): standard errors of the observed information.
TEST(Examples, DipperModelsMatchTheIndependentLikelihood) {
    const std::vector<Expected> expected = {
        // An independent package's Hessian gives SE(phi) 0.025133 and SE(p) 0.0285857; PI's is the
        // binomial sqrt(pi (1 - pi) / 294).
        {"CONST", 536.959136396255, -109.517242471631, {0.560243016842, 0.902583534847, 0.479591836735},
         {0.025133, 0.0285857, 0.0291363}, 86.6768403693, 52},
        {"SEX", 536.616211585452, -109.174317660828,
         {0.565822630075, 0.555568620219, 0.923175690647, 0.881961165374, 0.479591836735}, {}, 85.9909907477, 50},
        {"FLOOD", 533.591692362688, -106.149798438065, {0.607095778802, 0.468827163877, 0.899788892978, 0.479591836735},
         {}, 79.9419523022, 51},
        {"TIME", 533.405347715188, -105.963453790564,
         {0.625835280945, 0.454191320894, 0.478377198528, 0.624404322434, 0.607944304089, 0.583298201428,
          0.902066147419, 0.479591836735},
         {}, 79.5692630072, 47},
        {"SEXTIME", 532.490100505303, -105.04820658068,
         {0.610934953073, 0.458262969276, 0.496023899305, 0.612935759173, 0.573811324071, 0.631970299806,
          0.642361738325, 0.452336156462, 0.462455516255, 0.634738974938, 0.644503599198, 0.534696766704,
          0.919458093637, 0.885618878348, 0.479591836735},
         {}, 77.7387685874, 40},
    };
    RunResult r = runexample("dipper.inp");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> fit = fits(r.report);
    ASSERT_EQ(fit.size(), expected.size());
    for (std::size_t m = 0; m < fit.size(); ++m) checkfit(fit[m], expected[m], 0, 1e-3);

    // The published constant model: survival 0.560 and capture 0.903 (Lebreton et al. 1992).
    std::vector<Row> constant = table(fit[0], 0);
    ASSERT_EQ(constant.size(), 3u);
    EXPECT_NEAR(constant[0].value, 0.560, 5e-4);
    EXPECT_NEAR(constant[1].value, 0.903, 5e-4);

    // PROC TEST SORTBY AIC: the flood model first, the full sex-by-time model last. AIC is
    // -2 logL + 2K, with K counting the sex proportion as well.
    EXPECT_EQ(ranking(r.report), (std::vector<std::string>{"FLOOD", "CONST", "TIME", "SEX", "SEXTIME"}));
    expectnear(after(r.report, "\n3 FLOOD "), -106.149798438065, ftol, "FLOOD in the summary");
    // The most general model is SEXTIME; with the current defaults c is 1 (no C=), not its G / df.
    EXPECT_NE(r.report.find("  Most General Model:SEXTIME\n  n=294 c=1.000000\n"), std::string::npos);
    // Flood against constant: 2 (logL FLOOD - logL CONST) on 52 - 51 degrees of freedom.
    EXPECT_NE(r.report.find("      FLOOD                 CONST                 6.735      1"), std::string::npos)
        << r.report.substr(r.report.find("Likelihood Ratio Tests"));
}

// The classic script of examples/dipper_design.inp: design matrices, an individual covariate and the
// sine link.
TEST(Examples, DipperDesignClassicModelsMatchTheIndependentLikelihood) {
    RunResult r = runscript(classic("dipper_design.inp"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> fit = fits(r.report);
    ASSERT_EQ(fit.size(), 4u);

    // Design-matrix fits: the betas come first, then the real parameters by the delta method, with
    // standard errors from the observed information (a few per cent of numerical noise allowed).
    struct Betas {
        std::vector<double> beta;
        std::vector<double> se;
    };
    const std::vector<Expected> expected = {
        {"OBSCONST", 536.959136396255, -536.959136396255, {0.560243016842, 0.902583534847, 0.479591836735},
         {0.0251329, 0.0285857, 0.0291363}, 0, 0},
        {"SEXCOV", 536.616211585452, -536.616211585452,
         {0.565822630075, 0.923175690647, 0.881961165374, 0.479591836735}, {0.0355404, 0.0363182, 0.0438406, 0.0291363},
         0, 0},
        {"SEXPLUST", 533.364875754542, -533.364875754542,
         {0.631773064996, 0.462141251066, 0.485918430637, 0.631247323352, 0.614653429584, 0.590105454082,
          0.618442279341, 0.448034698003, 0.471722634, 0.617909015602, 0.601094198729, 0.576277907491,
          0.902169318065, 0.479591836735},
         {0.112846, 0.0724222, 0.0642372, 0.0615076, 0.059375, 0.06176, 0.115434, 0.0699013, 0.062889, 0.0617793,
          0.0601805, 0.0624635, 0.0290292, 0.0291363},
         0, 0},
    };
    const std::vector<Betas> betas = {
        {{0.242148384915, 2.2262660022, -0.0816780310143}, {0.102013, 0.325109, 0.11674}},
        {{0.264827517591, -0.0416310542329, 2.48629844568, 2.01113434753, -0.0816780310143},
         {0.144669, 0.204184, 0.512084, 0.421117, 0.11674}},
        {{0.539830835979, -0.151725394648, -0.0563411765047, 0.537571574013, 0.466915467567, 0.364401335123,
          -0.0568891106373, 2.22156396743, -0.0816780310143},
         {0.485077, 0.291359, 0.257153, 0.264237, 0.250681, 0.255332, 0.199951, 0.328906, 0.11674}},
    };
    for (std::size_t m = 0; m < expected.size(); ++m) {
        checkfit(fit[m], expected[m], 1, 2e-2);
        std::vector<Row> rows = table(fit[m], 0);
        ASSERT_EQ(rows.size(), betas[m].beta.size()) << expected[m].name;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            EXPECT_NEAR(rows[k].value, betas[m].beta[k], esttol) << expected[m].name << " beta " << k + 1;
            expectnear(rows[k].se, betas[m].se[k], 2e-2, std::string(expected[m].name) + " beta se");
        }
    }
    // Without goodness-of-fit tests every model has NDF 0: no likelihood-ratio rows, and c-hat 1.
    EXPECT_EQ(ranking(r.report), (std::vector<std::string>{"OBSCONST", "SEXCOV", "SEXPLUST"}));
    EXPECT_NE(r.report.find("  Most General Model:SEXPLUST\n  n=294 c=1.000000\n"), std::string::npos);
    EXPECT_NE(r.report.find("----------           ----------             ----------  -------  -----------\n"
                            "\n  Model table:"),
              std::string::npos);

    // The sine link with an identity design: the constant model's estimates, log-likelihood and
    // expected-information standard errors again.
    checkfit(fit[3],
             {"SINE", 536.959136396255, -109.517242471631, {0.560243016842, 0.902583534847, 0.479591836735},
              {0.025824477, 0.036537624, 0.029928911}, 86.6768403693, 52},
             0, 1e-3);
}

// The classic script of examples/unknownsex.inp: a study simulated by gencjs in which a caught animal
// is not always sexed. The independent likelihood mixes both sexes for the animals never sexed.
TEST(Examples, UnknownSexClassicModelsMatchTheIndependentLikelihood) {
    const std::vector<Expected> expected = {
        {"TRUE", 3391.83801080526, -588.086050481436,
         {0.735564175009, 0.66349080808, 0.642351733651, 0.459224068607, 0.443524013577, 0.690742386644,
          0.482021919246},
         {0.026123288, 0.033353736, 0.038294291, 0.040954115, 0.02139582, 0.024927125, 0.020633941}, 577.536497375,
         236},
        {"PHICONST", 3394.08538833801, -590.333428014185,
         {0.705061205052, 0.657799120117, 0.429759920657, 0.451094478158, 0.683522611371, 0.487001345533}, {},
         582.03125244, 237},
        {"DLTACONST", 3410.85606169947, -607.104101375642,
         {0.708013134269, 0.681825082913, 0.63371771777, 0.459581173857, 0.512336401759, 0.584685598377}, {},
         615.572599163, 237},
    };
    RunResult r = runscript(classic("unknownsex.inp"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> fit = fits(r.report);
    ASSERT_EQ(fit.size(), expected.size());
    for (std::size_t m = 0; m < fit.size(); ++m) checkfit(fit[m], expected[m], 0, 1e-3);

    // The true values of the simulation (stated in the script) lie within two standard errors.
    const double truth[] = {0.75, 0.65, 0.60, 0.50, 0.45, 0.70, 0.50};
    std::vector<Row> rows = table(fit[0], 0);
    ASSERT_EQ(rows.size(), 7u);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_LE(std::fabs(rows[i].value - truth[i]), 2 * rows[i].se) << rows[i].label;

    // C=1 is used as given; the summary is sorted by QAICc, which then equals AICc.
    EXPECT_NE(r.report.find("  Most General Model:TRUE\n  n=1200 c=1.000000\n"), std::string::npos);
    EXPECT_EQ(ranking(r.report), (std::vector<std::string>{"TRUE", "PHICONST", "DLTACONST"}));
    EXPECT_NE(r.report.find("       TRUE              PHICONST                 4.495      1       0.0340\n"),
              std::string::npos);
}

// examples/dipper_design.inp with the current defaults: every model's log-likelihood on one footing
// (the multinomial coefficients of the dipper data, the difference of CONST's function value and
// log-likelihood above, added to the design models' too: SEXCOV's is SEX's of dipper.inp), the standard errors
// of the observed information on the exact gradient, and those of the sine link the logit's.
TEST(Examples, DipperDesignModelsWithTheCurrentDefaults) {
    constexpr double coefficients = 536.959136396255 - 109.517242471631;
    RunResult r;
    std::vector<std::string> fit = quietfits("dipper_design.inp", r);
    ASSERT_EQ(fit.size(), 4u);
    const std::vector<double> constse = {0.025133, 0.0285857, 0.0291363};
    const std::vector<Expected> expected = {
        {"OBSCONST", 536.959136396255, coefficients - 536.959136396255,
         {0.560243016842, 0.902583534847, 0.479591836735}, constse, 0, 0},
        {"SEXCOV", 536.616211585452, coefficients - 536.616211585452,
         {0.565822630075, 0.923175690647, 0.881961165374, 0.479591836735}, {0.0355404, 0.0363182, 0.0438406, 0.0291363},
         0, 0},
        {"SEXPLUST", 533.364875754542, coefficients - 533.364875754542,
         {0.631773064996, 0.462141251066, 0.485918430637, 0.631247323352, 0.614653429584, 0.590105454082,
          0.618442279341, 0.448034698003, 0.471722634, 0.617909015602, 0.601094198729, 0.576277907491,
          0.902169318065, 0.479591836735},
         {0.112846, 0.0724222, 0.0642372, 0.0615076, 0.059375, 0.06176, 0.115434, 0.0699013, 0.062889, 0.0617793,
          0.0601805, 0.0624635, 0.0290292, 0.0291363},
         0, 0},
    };
    for (std::size_t m = 0; m < expected.size(); ++m) checkfit(fit[m], expected[m], 1, 1e-3);
    // The sine link: the estimates and standard errors of the constant model, its goodness of fit.
    checkfit(fit[3], {"SINE", 536.959136396255, -109.517242471631, {0.560243016842, 0.902583534847, 0.479591836735},
                      constse, 86.6768403693, 52},
             0, 1e-3);
    EXPECT_EQ(ranking(r.report), (std::vector<std::string>{"OBSCONST", "SEXCOV", "SEXPLUST"}));
    EXPECT_NE(r.report.find("  Most General Model:SEXPLUST\n  n=294 c=1.000000\n"), std::string::npos);
}

// examples/unknownsex.inp with the current defaults: standard errors of the observed information,
// which the independent likelihood gives at the true model's estimates (its Hessian in 40 digits,
// carried to the probability scale), 4 random starts besides the given one, c = 1.
TEST(Examples, UnknownSexModelsWithTheCurrentDefaults) {
    RunResult r;
    std::vector<std::string> fit = quietfits("unknownsex.inp", r);
    ASSERT_EQ(fit.size(), 3u);
    checkfit(fit[0],
             {"TRUE", 3391.83801080526, -588.086050481436,
              {0.735564175009, 0.66349080808, 0.642351733651, 0.459224068607, 0.443524013577, 0.690742386644,
               0.482021919246},
              {0.0210940244, 0.0246541695, 0.0273421772, 0.0302324853, 0.0188510711, 0.0197037858, 0.0180508950},
              577.536497375, 236},
             0, 1e-4);
    for (const std::string& f : fit)
        EXPECT_NE(f.find("4 random ones (SEED=1): 5 of 5 reached the best"), std::string::npos) << f;
    EXPECT_NE(r.report.find("  Most General Model:TRUE\n  n=1200 c=1.000000\n"), std::string::npos);
    EXPECT_EQ(ranking(r.report), (std::vector<std::string>{"TRUE", "PHICONST", "DLTACONST"}));
}

// examples/sample.inp, the smallest script: with as many parameters as listed cells and more, the
// goodness of fit has no test to make, and the current defaults say so rather than warn.
TEST(Examples, SampleSaysItsGoodnessOfFitHasNoTest) {
    RunResult r = runscript(example("sample.inp"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.report.find("WARNING"), std::string::npos) << r.report;
    EXPECT_NE(r.report.find("   G Total (Degrees of freedom =   -2)         102\n   No test: the model has as many "
                            "parameters as the listed cells allow, or more.\n"),
              std::string::npos)
        << r.report;
    RunResult old = runscript(classic("sample.inp"));
    EXPECT_NE(old.report.find(" *** WARNING: ERROR with chi-square probability."), std::string::npos);
}
