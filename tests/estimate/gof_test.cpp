// The goodness-of-fit step on a small hand-filled data set: two cohorts, the expected counts
// 18, 9, 3 and 4, 1, whose G, Pearson and probabilities are worked out by hand below.
#include <gtest/gtest.h>

#include <cmath>

#include "estimate/gof.h"
#include "support/support.h"

namespace {

// Cohort 1: M000 20, MM00 10 and the complement cell, n = 30, p = .6 .3 .1.
// Cohort 2: 0F00 5 and the complement cell, n = 5, p = .8 .2. One estimated parameter.
void fill(RunState& st) {
    st.ncoht = 2;
    st.nclass = {0, 3, 2};
    st.mxcl1 = 4;
    st.n = {0, 30, 5};
    st.obs = {{}, {0, 20, 10, 0}, {0, 5, 0}};
    st.p = {{}, {0, 0.6, 0.3, 0.1}, {0, 0.8, 0.2}};
    st.caphis = {{}, {"", "M000", "MM00", "0000"}, {"", "0F00", "0000"}};
    st.nsig = 9;
    st.nest = 1;
    st.nobinc = 0;
    st.detail = 1;
    st.ieropt = 130;
    st.modnum = 1;
    st.modsav.assign(2, modsave{});
    st.modsav[1].modnam = "CONST";
}

// G = 2(20 ln(20/18) + 10 ln(10/9) + 5 ln(5/4)); with 2 df its upper tail is exp(-G/2).
const double handg = 40 * std::log(20.0 / 18) + 20 * std::log(10.0 / 9) + 10 * std::log(5.0 / 4);
// ln of the multinomial coefficients: 30!/(20! 10!) and 5!/5!.
const double handcoef = std::log(30045015.0);

}  // namespace

TEST(Gofstep, TableStatisticsAndRecordAgreeWithHandValues) {
    Bench b;
    fill(b.st);
    double xll = -10;
    gofstep(b.st, xll);

    const modsave& rec = b.st.modsav[1];
    EXPECT_NEAR(rec.gofg, handg, 1e-12);
    EXPECT_EQ(rec.gofdf, 2);  // 2 + 1 free cells less one parameter
    EXPECT_EQ(rec.ndfsav, 2);
    EXPECT_EQ(rec.nestsv, 1);
    EXPECT_NEAR(rec.modgof, std::exp(-handg / 2), 1e-6);
    EXPECT_NEAR(xll, -10 + handcoef, 1e-9);  // dlgama(1) is -6e-12, not 0

    const std::string expected =
        "\n               GOODNESS-OF-FIT TEST FOR MODEL CONST\n"
        "   Cohort  Cell   Observed  Expected  Chi-square Note\n"
        "   ------  ----   --------  --------  ---------- -------------\n"
        "      1      1      20.000    18.000      0.222   M000  \n"
        "      1      2      10.000     9.000      0.111   MM00  \n"
        "      1      3       0.000     3.000      3.000   0000  \n"
        // Pearson 4/18 + 1/9 + 9/3 on 2 df: P = exp(-10/6).
        "      1 Cohort N=    30.000 df=  2        3.333   P = 0.1889\n"
        "      2      1       5.000     4.000      0.250   0F00  \n"
        "      2      2       0.000     1.000      1.000   0000  \n"
        "      2 Cohort N=     5.000 df=  1        1.250   P = 0.2636\n"
        "   ------------------------------------------------------------\n"
        "@@    1  130    0   2       8.55307   2       4.58333      7.21821     -12.4364\n"
        "@=     -12.4364       7.21821    1 CONST\n"
        "   G Total (Degrees of freedom =    2)        8.55\n"
        "   Pr(Larger Chi-square) = 0.0139)\n"
        // 10/3 + 1.25 on 3 - 1 df: P = exp(-4.58333/2).
        "   With pooling, Degrees of freedom =    2  Pearson Chi-square =       4.583\n"
        "   Pr(Larger Chi-square) = 0.1011)\n";
    EXPECT_EQ(b.report(), expected);
    EXPECT_EQ(b.st.tmem, 0);  // the working rows are counted only while they exist
}

TEST(Gofstep, NobLeavesTheLogLikelihoodAndKeepsTheStatistics) {
    Bench b;
    fill(b.st);
    b.st.nobinc = 1;
    double xll = -10;
    gofstep(b.st, xll);
    EXPECT_EQ(xll, -10);
    EXPECT_NEAR(b.st.modsav[1].gofg, handg, 1e-12);
    EXPECT_NE(b.report().find("@=           22 "), std::string::npos) << b.report();  // AIC = 20 + 2
    EXPECT_NE(b.report().find("Pearson Chi-square =       4.583\n"), std::string::npos);
}

TEST(Gofstep, ProbabilityOutsideZeroOneIsMarkedAndTheTestGoesOn) {
    Bench b;
    fill(b.st);
    // A complement cell can come out negative: expected 6 and -1 for cohort 2.
    b.st.p[2] = {0, 1.2, -0.2};
    double xll = -10;
    gofstep(b.st, xll);
    const std::string r = b.report();
    EXPECT_NE(r.find("      2      1       5.000     6.000      0.167   0F00 NOT 0<P<1\n"), std::string::npos) << r;
    // An expected value at or below 10^-nsig adds nothing to G nor to the cell's chi-square.
    EXPECT_NE(r.find("      2      2       0.000    -1.000      0.000   0000 NOT 0<P<1\n"), std::string::npos) << r;
    const double g = 40 * std::log(20.0 / 18) + 20 * std::log(10.0 / 9) + 10 * std::log(5.0 / 6);
    EXPECT_NEAR(b.st.modsav[1].gofg, g, 1e-12);
}

TEST(Gofstep, ZeroObservedAddsNothingToGButItsExpectedValueToPearson) {
    Bench b;
    fill(b.st);
    b.st.obs[2] = {0, 0, 5};  // the 5 animals now fall in the complement cell
    b.st.p[2] = {0, 0.8, 0.2};
    double xll = 0;
    gofstep(b.st, xll);
    const double g = 40 * std::log(20.0 / 18) + 20 * std::log(10.0 / 9) + 10 * std::log(5.0 / 1);
    EXPECT_NEAR(b.st.modsav[1].gofg, g, 1e-12);
    EXPECT_NE(b.report().find("      2      1       0.000     4.000      4.000   0F00  \n"), std::string::npos);
}

TEST(Gofstep, TooManyParametersWarnsAboutTheProbabilityAndSkipsThePooledLines) {
    Bench b;
    fill(b.st);
    b.st.nest = 5;  // 3 free cells, 5 parameters: -2 degrees of freedom
    double xll = -10;
    gofstep(b.st, xll);
    const std::string r = b.report();
    EXPECT_EQ(b.st.modsav[1].ndfsav, -2);
    EXPECT_EQ(b.st.modsav[1].gofdf, -2);
    // cdtr gives -1e25 with its error code, and 1 minus that is what is shown and saved.
    EXPECT_EQ(b.st.modsav[1].modgof, 1 + 1e25);
    EXPECT_NE(r.find("\n *** WARNING: ERROR with chi-square probability.\n@@"), std::string::npos) << r;
    EXPECT_EQ(r.find("With pooling"), std::string::npos);
    EXPECT_EQ(b.out(), "");
}

TEST(Gofstep, PoolsSparseCellsForThePearsonTotalOnly) {
    Bench b;
    fill(b.st);
    // Cohort 1 with expected 27, 2.4 and 0.6: the last cell joins the middle one (3 expected).
    b.st.p[1] = {0, 0.9, 0.08, 0.02};
    double xll = 0;
    gofstep(b.st, xll);
    const double pooled1 = (20 - 27.0) * (20 - 27.0) / 27 + (10 - 3.0) * (10 - 3.0) / 3;
    EXPECT_NE(b.report().find("      1 Cohort N=    30.000 df=  1       18.148   P = 0.0000\n"), std::string::npos)
        << b.report();
    EXPECT_NEAR(pooled1, 18.148, 1e-3);
    // ndfp = 1 + 1 - 1: one pooled degree of freedom in all.
    EXPECT_NE(b.report().find("With pooling, Degrees of freedom =    1  Pearson Chi-square =      19.398\n"),
              std::string::npos)
        << b.report();
    // G still runs over every cell.
    const double g = 40 * std::log(20.0 / 27) + 20 * std::log(10.0 / 2.4) + 10 * std::log(5.0 / 4);
    EXPECT_NEAR(b.st.modsav[1].gofg, g, 1e-12);
}

TEST(Gofstep, TablesThatDoNotHoldTheCellsEndTheRun) {
    Bench b;
    fill(b.st);
    b.st.nclass[2] = 7;
    double xll = 0;
    EXPECT_THROW(gofstep(b.st, xll), FatalError);
    EXPECT_EQ(b.report().find("GOODNESS"), std::string::npos);
}
