// ss: fixed constants, the four links, covariate entries of the design matrix and the fatal bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "model/model.h"
#include "support/support.h"

namespace {

// Four real parameters over three working parameters, identity or design as asked; cell 3 of
// cohort 2 carries the covariates 0.7, 1.2 (first, second) and 2.5 (twentieth).
void realset(RunState& st, int itrans, int idmat) {
    st.itrans = itrans;
    st.idmat = idmat;
    st.nreal = 4;
    st.nrows = 4;
    st.ncols = 3;
    st.par = {0.0, 0.2, 1.0, -0.5, 0.3};
    st.fix[1] = 0.0;
    st.fix[2] = 1.0;
    st.fix[3] = 0.37;
    st.fix[999] = 0.61;
    st.desmat = {{0, 0, 0, 0}, {0, 0.5, -101, -102}, {0, -100, 0, 0}, {0, 0, -120, 1}, {0, 1, 1, 1}};
    st.icov.assign(3, std::vector<std::array<double, 20>>(4, std::array<double, 20>{}));
    st.icov[2][3][0] = 0.7;
    st.icov[2][3][1] = 1.2;
    st.icov[2][3][19] = 2.5;
}

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

TEST(ss, FixedConstantsUnderEveryLinkAndDesign) {
    for (int itrans = 0; itrans <= 3; ++itrans)
        for (int idmat = 0; idmat <= 1; ++idmat) {
            RunState st;
            realset(st, itrans, idmat);
            st.desmat.clear();  // a fixed constant never consults the design matrix
            EXPECT_EQ(ss(st, 0, 2, 3), 0.0);
            EXPECT_EQ(ss(st, -1, 2, 3), 1.0);
            EXPECT_EQ(ss(st, -2, 2, 3), 0.37);
            EXPECT_EQ(ss(st, -998, 2, 3), 0.61);
        }
}

TEST(ss, LinksOnTheLinearPredictor) {
    struct Case {
        int itrans;
        double x, expected, tolerance;
    };
    const double lowest = 4.248354255291589e-18;  // exp(-40) / (exp(-40) + 1)
    const Case cases[] = {
        {2, 0.0, 0.5, 0},          {2, 1.3, logistic(1.3), 1e-15},   {2, -2.0, logistic(-2.0), 1e-15},
        {2, 40.0, 1.0, 0},         {2, 41.0, 1.0, 0},                {2, 1e300, 1.0, 0},
        {2, -40.0, lowest, 1e-32}, {2, -40.5, lowest, 1e-32},        {2, -1e300, lowest, 1e-32},
        {1, 0.0, 0.5, 0},          {1, M_PI / 2, 1.0, 0},            {1, 1.0, std::sin(1.0) / 2 + 0.5, 1e-15},
        {3, -2.25, 0.25, 0},       {3, 3.0, 0.0, 0},                 {3, 0.75, 0.75, 0},
        {0, 1.7, 1.7, 0},          {0, -3.0, -3.0, 0},  // no link: the working parameter as it stands
    };
    for (const Case& c : cases) {
        RunState st;
        realset(st, c.itrans, 1);
        st.par[2] = c.x;
        EXPECT_NEAR(ss(st, 2, 1, 1), c.expected, c.tolerance) << "itrans " << c.itrans << " x " << c.x;
    }
    // The links' own expressions, to the last bit (results must not depend on the machine).
    for (double x : {1.3, -2.0, 0.7, -33.3}) {
        RunState st;
        realset(st, 2, 1);
        st.par[2] = x;
        EXPECT_EQ(ss(st, 2, 1, 1), std::exp(x) / (std::exp(x) + 1.0)) << x;
        st.itrans = 1;
        EXPECT_EQ(ss(st, 2, 1, 1), std::sin(x) / 2.0 + 0.5) << x;
    }
    // The clamp makes every x beyond +-40 give exactly the value at +-40.
    RunState st;
    realset(st, 2, 1);
    st.par[2] = -40.0;
    double at40 = ss(st, 2, 1, 1);
    st.par[2] = -77.0;
    EXPECT_EQ(ss(st, 2, 1, 1), at40);
}

TEST(ss, DesignRowsAndCovariatesOfTheCell) {
    RunState st;
    realset(st, 2, 0);
    // Row 1: 0.5 b1 + cov1 b2 + cov2 b3.
    EXPECT_NEAR(ss(st, 1, 2, 3), logistic(0.5 * 0.2 + 0.7 * 1.0 + 1.2 * -0.5), 1e-15);
    EXPECT_NEAR(ss(st, 1, 1, 1), logistic(0.5 * 0.2), 1e-15);  // a cell without covariates
    // Row 2: -100 is an ordinary coefficient.
    EXPECT_NEAR(ss(st, 2, 2, 3), logistic(-100 * 0.2), 1e-22);
    // Row 3: -120 is the twentieth covariate.
    EXPECT_NEAR(ss(st, 3, 2, 3), logistic(2.5 * 1.0 + -0.5), 1e-15);
    // Row 4 under the other links.
    st.itrans = 1;
    EXPECT_NEAR(ss(st, 4, 2, 3), std::sin(0.7) / 2 + 0.5, 1e-15);
    st.itrans = 3;
    st.par = {0.0, -1.2, -1.0, -0.05, 0.3};
    EXPECT_NEAR(ss(st, 4, 1, 1), 0.25, 1e-15);
    // No link: working parameter i, the design matrix ignored.
    st.itrans = 0;
    EXPECT_EQ(ss(st, 1, 2, 3), -1.2);
    EXPECT_EQ(ss(st, 4, 2, 3), 0.3);
}

TEST(ss, IdentityDesignIgnoresTheMatrix) {
    RunState st;
    realset(st, 2, 1);  // desmat row 1 holds covariate codes, which the identity does not read
    st.icov.clear();
    EXPECT_NEAR(ss(st, 1, 2, 3), logistic(0.2), 1e-15);
    EXPECT_NEAR(ss(st, 4, 2, 3), logistic(0.3), 1e-15);
}

TEST(ss, FatalBoundsNameTheValueAndTheBound) {
    struct Case {
        const char* what;
        std::function<void(RunState&)> setup;
        int i;
        const char* message;
    };
    const Case cases[] = {
        {"beyond nreal", [](RunState& st) { st.nreal = 3; }, 4, "S(I) IN CELL PROBABILITY WITH I>NPAR (4>3)"},
        {"beyond nreal, no design rows yet", [](RunState& st) { st.nreal = 3, st.nrows = 0; }, 9,
         "S(I) IN CELL PROBABILITY WITH I>NPAR (9>3)"},
        {"beyond the design rows", [](RunState& st) { st.nreal = 10, st.nrows = 3; }, 4,
         "S(I) IN CELL PROBABILITY WITH I>NPAR (4>3)"},
        {"identity beyond the design rows", [](RunState& st) { st.nreal = 10, st.nrows = 3, st.idmat = 1; }, 4,
         "S(I) IN CELL PROBABILITY WITH I>NPAR (4>3)"},
        {"identity beyond the working vector",
         [](RunState& st) { st.nreal = st.nrows = 10, st.idmat = 1, st.par.resize(4); }, 5,
         "S(I) IN CELL PROBABILITY WITH I>NPAR (5>3)"},
        {"no link beyond the working vector",
         [](RunState& st) { st.nreal = st.nrows = 10, st.itrans = 0, st.par.resize(3); }, 3,
         "S(I) IN CELL PROBABILITY WITH I>NPAR (3>2)"},
        {"below the fixed constants", [](RunState&) {}, -999,
         "PIM VALUE -999 NAMES NO FIXED CONSTANT (LOWEST IS -998)"},
        {"covariate code beyond -120", [](RunState& st) { st.desmat[1][2] = -121; }, 1,
         "DESIGN ENTRY -121 OF ROW 1 NAMES NO COVARIATE (-101 TO -120)"},
        {"code between -101 and -100", [](RunState& st) { st.desmat[1][2] = -100.5; }, 1,
         "DESIGN ENTRY -100.5 OF ROW 1 NAMES NO COVARIATE (-101 TO -120)"},
        {"cell without covariates", [](RunState& st) { st.icov[2].resize(2); }, 1,
         "COVARIATE OF ROW 1 ASKED FOR CELL 3 OF COHORT 2, WHICH HAS NO COVARIATES"},
    };
    for (const Case& c : cases) {
        Bench b;
        realset(b.st, 2, 0);
        c.setup(b.st);
        EXPECT_THROW(ss(b.st, c.i, 2, 3), FatalError) << c.what;
        EXPECT_EQ(b.report(), std::string("\n *** ERROR: ") + c.message + "\n") << c.what;
    }
}

}  // namespace
