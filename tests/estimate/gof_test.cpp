// The goodness-of-fit step on a small study with cell probabilities set by hand: two cohorts, the
// expected counts 18, 9, 3 and 4, 1, whose G, Pearson and probabilities are worked out by hand below.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "estimate/estimate.h"
#include "report/views.h"
#include "support/support.h"

namespace {

// Cohort 1: M000 20, MM00 10 and the complement cell, n = 30, p = .6 .3 .1.
// Cohort 2: 0F00 5 and the complement cell, n = 5, p = .8 .2. One estimated parameter. The fit
// is model 1, CONST, whose minimiser ended with 130 and whose log-likelihood so far is xll.
const std::vector<Line> histories = {{"M000", 20}, {"MM00", 10}, {"0F00", 5}};

struct Gof {
    explicit Gof(double xll = -10, const std::vector<Line>& lines = histories) {
        loadstudy(b.st, 4, lines);
        b.st.lik.p[1] = {0, 0.6, 0.3, 0.1};
        b.st.lik.p[2] = {0, 0.8, 0.2};
        b.st.lik.nest = 1;
        b.st.opt.nsig = 9;
        b.st.opt.nobinc = false;
        b.st.rep.detail = 1;
        result.modnum = 1;
        result.modnam = "CONST";
        result.nest = 1;
        result.ieropt = 130;
        result.xll = xll;
        before = b.report().size();
        outbefore = b.out().size();
        tmem = b.st.rep.tmem;
    }
    void run() {
        gofstep(b.st.rep, b.st.opt, b.st.lik, result);
        writegof(b.st.rep, result);
    }
    std::string report() { return b.report().substr(before); }  // what the step wrote
    std::string out() { return b.out().substr(outbefore); }

    Bench b;
    FitResult result;
    std::size_t before = 0, outbefore = 0;
    long tmem = 0;
};

// G = 2(20 ln(20/18) + 10 ln(10/9) + 5 ln(5/4)); with 2 df its upper tail is exp(-G/2).
const double handg = 40 * std::log(20.0 / 18) + 20 * std::log(10.0 / 9) + 10 * std::log(5.0 / 4);
// ln of the multinomial coefficients: 30!/(20! 10!) and 5!/5!.
const double handcoef = std::log(30045015.0);

}  // namespace

TEST(Gofstep, TableStatisticsAndResultAgreeWithHandValues) {
    Gof t;
    t.run();

    const Goodness& gof = t.result.gof;
    EXPECT_TRUE(gof.ran);
    EXPECT_NEAR(gof.chisq, handg, 1e-12);
    EXPECT_EQ(gof.ndf, 2);  // 2 + 1 free cells less one parameter
    EXPECT_NEAR(gof.prob, std::exp(-handg / 2), 1e-6);
    EXPECT_EQ(gof.ndfp, 2);
    EXPECT_NEAR(gof.chisqp, 10.0 / 3 + 1.25, 1e-12);
    EXPECT_NEAR(gof.probp, std::exp(-(10.0 / 3 + 1.25) / 2), 1e-6);
    ASSERT_EQ(gof.cohorts.size(), 2u);
    EXPECT_EQ(gof.cohorts[0].cohort, 1);
    EXPECT_EQ(gof.cohorts[0].n, 30.0);
    EXPECT_EQ(gof.cohorts[0].ndf, 2);
    EXPECT_NEAR(gof.cohorts[0].chisq, 10.0 / 3, 1e-12);
    EXPECT_NEAR(gof.cohorts[0].prob, std::exp(-10.0 / 6), 1e-6);
    EXPECT_EQ(gof.cohorts[1].cohort, 2);
    EXPECT_EQ(gof.cohorts[1].n, 5.0);
    EXPECT_EQ(gof.cohorts[1].ndf, 1);
    EXPECT_NEAR(gof.cohorts[1].chisq, 1.25, 1e-12);
    EXPECT_NEAR(t.result.xll, -10 + handcoef, 1e-9);  // dlgama(1) is -6e-12, not 0

    // The complement cells carry no history of their own.
    const std::string expected =
        "\n               GOODNESS-OF-FIT TEST FOR MODEL CONST\n"
        "   Cohort  Cell   Observed  Expected  Chi-square Note\n"
        "   ------  ----   --------  --------  ---------- -------------\n"
        "      1      1      20.000    18.000      0.222   M000  \n"
        "      1      2      10.000     9.000      0.111   MM00  \n"
        "      1      3       0.000     3.000      3.000   uninit  \n"
        // Pearson 4/18 + 1/9 + 9/3 on 2 df: P = exp(-10/6).
        "      1 Cohort N=    30.000 df=  2        3.333   P = 0.1889\n"
        "      2      1       5.000     4.000      0.250   0F00  \n"
        "      2      2       0.000     1.000      1.000   uninit  \n"
        "      2 Cohort N=     5.000 df=  1        1.250   P = 0.2636\n"
        "   ------------------------------------------------------------\n"
        // Model 1, result 130, G on 2 df, pooled Pearson on 2 df, log-likelihood, AIC; then AIC,
        // log-likelihood and K = 1.
        "@@    1  130    0   2       8.55307   2       4.58333      7.21821     -12.4364\n"
        "@=     -12.4364       7.21821    1 CONST\n"
        "   G Total (Degrees of freedom =    2)        8.55\n"
        "   Pr(Larger Chi-square) = 0.0139)\n"
        // 10/3 + 1.25 on 3 - 1 df: P = exp(-4.58333/2).
        "   With pooling, Degrees of freedom =    2  Pearson Chi-square =       4.583\n"
        "   Pr(Larger Chi-square) = 0.1011)\n";
    EXPECT_EQ(t.report(), expected);
    EXPECT_EQ(t.b.st.rep.tmem, t.tmem);  // the working rows are counted only while they exist
}

TEST(Gofstep, NobLeavesTheLogLikelihoodAndKeepsTheStatistics) {
    Gof t;
    t.b.st.opt.nobinc = true;
    t.run();
    EXPECT_EQ(t.result.xll, -10);
    EXPECT_NEAR(t.result.gof.chisq, handg, 1e-12);
    EXPECT_NE(t.report().find("@=           22 "), std::string::npos) << t.report();  // AIC = 20 + 2
    EXPECT_NE(t.report().find("Pearson Chi-square =       4.583\n"), std::string::npos);
}

TEST(Gofstep, ProbabilityOutsideZeroOneIsMarkedAndTheTestGoesOn) {
    Gof t;
    // A complement cell can come out negative: expected 6 and -1 for cohort 2.
    t.b.st.lik.p[2] = {0, 1.2, -0.2};
    t.run();
    const std::string r = t.report();
    EXPECT_NE(r.find("      2      1       5.000     6.000      0.167   0F00 NOT 0<P<1\n"), std::string::npos) << r;
    // An expected value at or below 10^-nsig adds nothing to G nor to the cell's chi-square.
    EXPECT_NE(r.find("      2      2       0.000    -1.000      0.000   uninit NOT 0<P<1\n"), std::string::npos)
        << r;
    const double g = 40 * std::log(20.0 / 18) + 20 * std::log(10.0 / 9) + 10 * std::log(5.0 / 6);
    EXPECT_NEAR(t.result.gof.chisq, g, 1e-12);
}

TEST(Gofstep, ZeroObservedAddsNothingToGButItsExpectedValueToPearson) {
    // The 5 animals of cohort 2 now fall in a cell after 0F00, which is listed with count 0; the
    // complement cell expects nothing.
    Gof t(0, {{"M000", 20}, {"MM00", 10}, {"0F00", 0}, {"0M00", 5}});
    t.b.st.lik.p[2] = {0, 0.8, 0.2, 0.0};
    t.run();
    const double g = 40 * std::log(20.0 / 18) + 20 * std::log(10.0 / 9) + 10 * std::log(5.0 / 1);
    EXPECT_NEAR(t.result.gof.chisq, g, 1e-12);
    EXPECT_NE(t.report().find("      2      1       0.000     4.000      4.000   0F00  \n"), std::string::npos)
        << t.report();
}

TEST(Gofstep, TooManyParametersWarnsAboutTheProbabilityAndSkipsThePooledLines) {
    Gof t;
    t.b.st.lik.nest = 5;  // 3 free cells, 5 parameters: -2 degrees of freedom
    t.run();
    const std::string r = t.report();
    EXPECT_EQ(t.result.gof.ndf, -2);
    EXPECT_EQ(t.result.gof.ndfp, -2);
    // cdtr gives -1e25 with its error code, and 1 minus that is what is shown and kept.
    EXPECT_EQ(t.result.gof.prob, 1 + 1e25);
    EXPECT_NE(r.find("\n *** WARNING: ERROR with chi-square probability.\n@@"), std::string::npos) << r;
    EXPECT_EQ(r.find("With pooling"), std::string::npos);
    EXPECT_EQ(t.out(), "");
}

TEST(Gofstep, PoolsSparseCellsForThePearsonTotalOnly) {
    Gof t(0);
    // Cohort 1 with expected 27, 2.4 and 0.6: the last cell joins the middle one (3 expected).
    t.b.st.lik.p[1] = {0, 0.9, 0.08, 0.02};
    t.run();
    const std::string r = t.report();
    const double pooled1 = (20 - 27.0) * (20 - 27.0) / 27 + (10 - 3.0) * (10 - 3.0) / 3;
    EXPECT_NE(r.find("      1 Cohort N=    30.000 df=  1       18.148   P = 0.0000\n"), std::string::npos) << r;
    EXPECT_NEAR(pooled1, 18.148, 1e-3);
    EXPECT_EQ(t.result.gof.cohorts.at(0).ndf, 1);
    EXPECT_NEAR(t.result.gof.cohorts.at(0).chisq, pooled1, 1e-12);
    // ndfp = 1 + 1 - 1: one pooled degree of freedom in all.
    EXPECT_NE(r.find("With pooling, Degrees of freedom =    1  Pearson Chi-square =      19.398\n"), std::string::npos)
        << r;
    EXPECT_EQ(t.result.gof.ndfp, 1);
    EXPECT_NEAR(t.result.gof.chisqp, pooled1 + 1.25, 1e-12);
    // G still runs over every cell.
    const double g = 40 * std::log(20.0 / 27) + 20 * std::log(10.0 / 2.4) + 10 * std::log(5.0 / 4);
    EXPECT_NEAR(t.result.gof.chisq, g, 1e-12);
    EXPECT_EQ(t.result.gof.ndf, 2);
}

// Tables that do not hold the cells cannot come from a script: an internal error before any line.
TEST(Gofstep, TablesThatDoNotHoldTheCellsAreAnInternalError) {
    Gof t(0);
    t.b.st.study.nclass[2] = 7;
    EXPECT_TRUE(fails<InternalError>(t.b, [&] { t.run(); }));
    EXPECT_EQ(t.report().find("GOODNESS"), std::string::npos);
    EXPECT_NE(t.report().find("INTERNAL ERROR in gofstep"), std::string::npos) << t.report();
}
