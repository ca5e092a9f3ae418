// vcdlta and dm: real values and delta-method standard errors for every link against the
// derivative taken by hand, design entries that name covariates, limits outside [0, 1], and the
// layout of the table and of the covariance/correlation matrix with its margins.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture.h"
#include "report/views.h"
#include "support/support.h"
#include "variance/variance.h"

using namespace vtest;

namespace {

double logistic(double x) { return std::exp(x) / (std::exp(x) + 1.0); }

const char* table_head =
    "\n\n                                                         95% Confidence Interval\n"
    "   I    Parameter              S(i)     Standard Error    Lower         Upper\n"
    "  ---  -------------------- ------------ ------------ ------------ ------------\n";
const char* matrix_head =
    "\nVariance-Covariance matrix of estimates on diagonal and below,\n"
    "      Correlation matrix of estimates above diagonal.\n";

// A design-matrix model as the variance step hands it over: betas and their packed matrix. The
// statement's link is itran1; the likelihood's live link is another one, so that a table computed
// through the wrong one shows.
struct Delta {
    Bench b;
    std::vector<double> h, ppar;
    FitResult result;
    Delta(const std::vector<std::vector<double>>& rows, Link itran1, const std::vector<double>& beta,
          const std::vector<std::vector<double>>& v) {
        design(b.st, rows, itran1);
        b.st.lik.itrans = itran1 == Link::sine ? Link::absfrac : Link::sine;
        Structure& model = b.st.model;
        model.slabel.assign(model.nrows + 2, "");
        for (int i = 1; i <= model.nrows; ++i) model.slabel[i] = std::string(1, static_cast<char>('A' + i - 1));
        int m = model.ncols;
        h.assign(m * (m + 1) / 2 + 1, 0.0);
        for (int i = 1; i <= m; ++i)
            for (int j = 1; j <= i; ++j) h[i * (i - 1) / 2 + j] = v[i - 1][j - 1];
        ppar = work(b.st, beta).ppar;
    }
    void run() {
        result.nrows = b.st.model.nrows;
        result.novar = b.st.opt.novar;
        vcdlta(b.st.opt, b.st.lik, h, ppar, result);
        writereals(b.st.rep, result);
    }
    std::vector<Row> rows() { return tablerows(b.report(), "   I    Parameter"); }
};

std::vector<std::vector<double>> diagonal(std::vector<double> d) {
    std::vector<std::vector<double>> v(d.size(), std::vector<double>(d.size(), 0.0));
    for (std::size_t i = 0; i < d.size(); ++i) v[i][i] = d[i];
    return v;
}

}  // namespace

// Each real is one row of a two-beta design; its standard error is |slope of the link at x| times
// the standard deviation of the design's combination of betas (the betas are independent here,
// with variances 0.04 and 0.09). The table shows the logistic value for links 0 and 2, while the
// Jacobian of link 0 is the identity.
TEST(Vcdlta, RealValuesAndStandardErrorsForEveryLink) {
    struct Case {
        Link itran1;
        std::vector<double> row;
        double value, se;
    };
    double b1 = 0.3, b2 = std::log(0.8 / 0.2);
    double s1 = 0.2, s2 = 0.3;
    std::vector<Case> cases = {
        {Link::logit, {0, 1}, 0.8, 0.8 * 0.2 * s2},
        {Link::logit, {1, 0}, logistic(b1), logistic(b1) * (1 - logistic(b1)) * s1},
        {Link::logit, {1, 1}, logistic(b1 + b2), logistic(b1 + b2) * (1 - logistic(b1 + b2)) * std::hypot(s1, s2)},
        {Link::logit, {0, 0}, 0.5, 0.0},
        {Link::sine, {2, 0}, std::sin(2 * b1) / 2 + 0.5, std::cos(2 * b1) / 2 * 2 * s1},
        {Link::sine, {0, 0}, 0.5, 0.0},
        {Link::absfrac, {-7.5, 0}, 0.25, 7.5 * s1},  // x = -2.25: frac(|x|) = 0.25, slope -1 per unit of x
        {Link::none, {1, 0}, logistic(b1), s1},      // identity in the Jacobian
        {Link::logit, {-101, 1}, 0.8, 0.8 * 0.2 * s2},  // the covariate counts as 0
        {Link::logit, {-100, 0}, logistic(-30.0), logistic(-30.0) * (1 - logistic(-30.0)) * 100 * s1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.itran1));
        SCOPED_TRACE(c.row[0]);
        Delta d({c.row}, c.itran1, {b1, b2}, diagonal({s1 * s1, s2 * s2}));
        d.run();
        std::vector<Row> rows = d.rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NEAR(rows[0].value, c.value, 1e-6);
        EXPECT_NEAR(rows[0].se, c.se, 2e-6 + 1e-4 * c.se);
        EXPECT_EQ(d.ppar[1], b1);  // restored
        EXPECT_EQ(d.ppar[2], b2);
        // The result holds the figures the table prints, unrounded.
        ASSERT_EQ(d.result.reals.size(), 1u);
        const Estimate& real = d.result.reals[0];
        EXPECT_EQ(real.index, 1);
        EXPECT_EQ(real.label, "A");
        EXPECT_NEAR(real.estimate, c.value, 1e-9);
        EXPECT_NEAR(real.se, c.se, 2e-6 + 1e-4 * c.se);
        ASSERT_EQ(d.result.vcreal.size(), 2u);
        EXPECT_EQ(real.se, std::sqrt(d.result.vcreal[1][1]));
    }
}

TEST(Vcdlta, ZeroRowHasExactlyHalfAndNoError) {
    Delta d({{0, 0}}, Link::logit, {0.3, 1.2}, diagonal({0.04, 0.09}));
    d.b.st.opt.novar = true;
    d.run();
    EXPECT_EQ(d.b.report(), std::string(table_head) + "   1 A                       0.500000     0.000000     0.500000     0.500000\n");
}

TEST(Vcdlta, LimitsOutsideTheUnitIntervalArePrintedAsTheyCome) {
    // S = 0.98 with standard error 0.05: the upper limit is 1.078.
    double x = std::log(0.98 / 0.02), sd = 0.05 / (0.98 * 0.02);
    Delta d({{1}}, Link::logit, {x}, {{sd * sd}});
    d.run();
    std::vector<Row> rows = d.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NEAR(rows[0].se, 0.05, 2e-6);
    EXPECT_NEAR(rows[0].upper, 1.078, 3e-6);
    EXPECT_NEAR(rows[0].lower, 0.882, 3e-6);
}

TEST(Vcdlta, CovarianceBelowAndCorrelationAboveTheDiagonal) {
    // Identity Jacobian (link 0, betas 0), so the reals' matrix is the betas' matrix.
    Delta d({{1, 0}, {0, 1}}, Link::none, {0.0, 0.0}, {{4, 1}, {1, 1}});
    d.run();
    EXPECT_EQ(d.b.report(), std::string(table_head) +
                                "   1 A                       0.500000     2.000000    -3.420000     4.420000\n"
                                "   2 B                       0.500000     1.000000    -1.460000     2.460000\n" +
                                matrix_head +
                                "    |\n   1|     4.00000     0.50000\n    |"
                                "    |\n   2|     1.00000     1.00000\n    |");
}

TEST(Vcdlta, VarianceNotPositiveKeepsTheCovarianceAndGivesNoStandardError) {
    Delta d({{1, 0}, {0, 1}}, Link::none, {0.0, 0.0}, {{-1, 0.5}, {0.5, 1}});
    d.run();
    std::string report = d.b.report();
    std::vector<Row> rows = d.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(std::isnan(rows[0].se));
    EXPECT_EQ(rows[1].se, 1.0);
    EXPECT_NE(report.find("    |\n   1|    -1.00000     0.50000\n    |"), std::string::npos) << report;
    EXPECT_NE(report.find("    |\n   2|     0.50000     1.00000\n    |"), std::string::npos) << report;
}

TEST(Vcdlta, SevenRealsBreakTheLineAfterSixWithTheMargin) {
    std::vector<std::vector<double>> X(7, std::vector<double>(7, 0.0)), v = diagonal(std::vector<double>(7, 4.0));
    for (int i = 0; i < 7; ++i) X[i][i] = 1;
    v[1][0] = v[0][1] = 1.0;   // correlation 0.25
    v[6][5] = v[5][6] = -2.0;  // correlation -0.5
    Delta d(X, Link::none, std::vector<double>(7, 0.0), v);
    d.run();
    std::string expected = matrix_head;
    for (int i = 1; i <= 7; ++i) {
        char text[40];
        std::snprintf(text, sizeof text, "    |\n %3d|", i);
        expected += text;
        for (int j = 1; j <= 7; ++j) {
            double value = v[j - 1][i - 1];
            if (j > i) value = v[i - 1][j - 1] / 4.0;
            std::snprintf(text, sizeof text, "%12.5f", value);
            expected += text;
            if (j == 6 || j == 7) expected += "\n    |";
        }
    }
    std::string report = d.b.report();
    ASSERT_NE(report.find(matrix_head), std::string::npos);
    EXPECT_EQ(report.substr(report.find(matrix_head)), expected);
}

TEST(Vcdlta, OneRealEndsWithItsVarianceAndNoMarginBreak) {
    Delta d({{1}}, Link::none, {0.0}, {{4}});
    d.run();
    std::string report = d.b.report();
    EXPECT_EQ(report.substr(report.find(matrix_head)), std::string(matrix_head) + "    |\n   1|     4.00000");
}

TEST(Vcdlta, MemoryCountIsGivenBack) {
    Delta d({{1, 0}, {1, 1}, {0, 1}}, Link::logit, {0.1, 0.2}, diagonal({0.01, 0.02}));
    d.b.st.rep.tmem = 500;
    d.run();
    EXPECT_EQ(d.b.st.rep.tmem, 500);
}

TEST(Dm, CovariateCodesReadCohortZeroCellZero) {
    Bench b;
    design(b.st, {{-101, -102, -100, 2.5, -120}}, Link::logit);
    EXPECT_EQ(dm(b.st.lik, 1, 1), 0.0);  // no study, so no covariate row at all: the value it would hold
    // A data line's covariates go to its own cell; cohort 0, cell 0 stays 0.
    load(b.st, 2, {{"M0", 5, {7.0, 8.0}}});
    EXPECT_EQ(dm(b.st.lik, 1, 1), 0.0);
    EXPECT_EQ(dm(b.st.lik, 1, 2), 0.0);
    // Values put there by hand are read from there.
    std::array<double, maxcov>& covs = b.st.study.icov[0][0];
    covs[0] = 0.0;
    covs[1] = 3.5;
    covs[19] = -1.25;
    EXPECT_EQ(dm(b.st.lik, 1, 1), 0.0);
    EXPECT_EQ(dm(b.st.lik, 1, 2), 3.5);
    EXPECT_EQ(dm(b.st.lik, 1, 3), -100.0);
    EXPECT_EQ(dm(b.st.lik, 1, 4), 2.5);
    EXPECT_EQ(dm(b.st.lik, 1, 5), -1.25);
}

// The PIM block reader turns both away, so dm meeting them is an internal error.
TEST(Dm, CodesThatNameNoCovariateAndCellsOutsideTheDesignAreInternalErrors) {
    for (double code : {-100.5, -121.0}) {
        Bench b;
        design(b.st, {{code}}, Link::logit);
        EXPECT_TRUE(fails<InternalError>(b, [&] { dm(b.st.lik, 1, 1); }));
        EXPECT_NE(b.err().find(" *** INTERNAL ERROR in dm: "), std::string::npos) << b.err();
        EXPECT_NE(b.err().find("names no covariate"), std::string::npos) << b.err();
    }
    Bench b;
    design(b.st, {{1.0}}, Link::logit);
    EXPECT_THROW(dm(b.st.lik, 2, 1), InternalError);
    EXPECT_THROW(dm(b.st.lik, 1, 2), InternalError);
}
