// ss: fixed constants, the four links, covariate entries of the design matrix, the fatal bounds
// and the internal checks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "model/likelihood.h"
#include "support/support.h"

namespace {

// Four real parameters over three working parameters, identity or design as asked, on a study of
// three occasions read by PROC MODEL: cell 3 of cohort 2 carries the covariates 0.7, 1.2 (first,
// second) and 2.5 (twentieth), cell 1 of cohort 1 none (all 0).
void realset(RunState& st, Link itrans, Design idmat) {
    std::vector<double> covs(maxcov, 0.0);
    covs[0] = 0.7;
    covs[1] = 1.2;
    covs[19] = 2.5;
    loadstudy(st, 3, {{"M00", 1}, {"0M0", 1}, {"0F0", 1}, {"0U0", 1, covs}});
    Structure& model = st.model;
    st.lik.itrans = itrans;
    model.idmat = idmat;
    model.nreal = 4;
    model.nrows = 4;
    model.ncols = 3;
    st.lik.par = {0.0, 0.2, 1.0, -0.5, 0.3};
    model.fix[1] = 0.0;
    model.fix[2] = 1.0;
    model.fix[3] = 0.37;
    model.fix[999] = 0.61;
    model.desmat = {{0, 0, 0, 0}, {0, 0.5, -101, -102}, {0, -100, 0, 0}, {0, 0, -120, 1}, {0, 1, 1, 1}};
}

// The real parameter of PIM value i for cell j of cohort c.
double real(RunState& st, int i, int c, int j) { return ss(st.lik, i, c, j); }

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

const Link links[] = {Link::none, Link::sine, Link::logit, Link::absfrac};

TEST(ss, FixedConstantsUnderEveryLinkAndDesign) {
    for (Link itrans : links)
        for (Design idmat : {Design::matrix, Design::identity}) {
            RunState st;
            realset(st, itrans, idmat);
            st.model.desmat.clear();  // a fixed constant never consults the design matrix
            EXPECT_EQ(real(st, 0, 2, 3), 0.0);
            EXPECT_EQ(real(st, -1, 2, 3), 1.0);
            EXPECT_EQ(real(st, -2, 2, 3), 0.37);
            EXPECT_EQ(real(st, -998, 2, 3), 0.61);
        }
}

TEST(ss, LinksOnTheLinearPredictor) {
    struct Case {
        Link itrans;
        double x, expected, tolerance;
    };
    const double lowest = 4.248354255291589e-18;  // exp(-40) / (exp(-40) + 1)
    const Link logit = Link::logit, sine = Link::sine, absfrac = Link::absfrac, none = Link::none;
    const Case cases[] = {
        {logit, 0.0, 0.5, 0},          {logit, 1.3, logistic(1.3), 1e-15}, {logit, -2.0, logistic(-2.0), 1e-15},
        {logit, 40.0, 1.0, 0},         {logit, 41.0, 1.0, 0},              {logit, 1e300, 1.0, 0},
        {logit, -40.0, lowest, 1e-32}, {logit, -40.5, lowest, 1e-32},      {logit, -1e300, lowest, 1e-32},
        {sine, 0.0, 0.5, 0},           {sine, M_PI / 2, 1.0, 0},           {sine, 1.0, std::sin(1.0) / 2 + 0.5, 1e-15},
        {absfrac, -2.25, 0.25, 0},     {absfrac, 3.0, 0.0, 0},             {absfrac, 0.75, 0.75, 0},
        {none, 1.7, 1.7, 0},           {none, -3.0, -3.0, 0},  // no link: the working parameter as it stands
    };
    for (const Case& c : cases) {
        RunState st;
        realset(st, c.itrans, Design::identity);
        st.lik.par[2] = c.x;
        EXPECT_NEAR(real(st, 2, 1, 1), c.expected, c.tolerance)
            << "itrans " << static_cast<int>(c.itrans) << " x " << c.x;
    }
    // The links' own expressions, to the last bit (results must not depend on the machine).
    for (double x : {1.3, -2.0, 0.7, -33.3}) {
        RunState st;
        realset(st, logit, Design::identity);
        st.lik.par[2] = x;
        EXPECT_EQ(real(st, 2, 1, 1), std::exp(x) / (std::exp(x) + 1.0)) << x;
        st.lik.itrans = sine;
        EXPECT_EQ(real(st, 2, 1, 1), std::sin(x) / 2.0 + 0.5) << x;
    }
    // The clamp makes every x beyond +-40 give exactly the value at +-40.
    RunState st;
    realset(st, logit, Design::identity);
    st.lik.par[2] = -40.0;
    double at40 = real(st, 2, 1, 1);
    st.lik.par[2] = -77.0;
    EXPECT_EQ(real(st, 2, 1, 1), at40);
}

TEST(ss, DesignRowsAndCovariatesOfTheCell) {
    RunState st;
    realset(st, Link::logit, Design::matrix);
    // Row 1: 0.5 b1 + cov1 b2 + cov2 b3.
    EXPECT_NEAR(real(st, 1, 2, 3), logistic(0.5 * 0.2 + 0.7 * 1.0 + 1.2 * -0.5), 1e-15);
    EXPECT_NEAR(real(st, 1, 1, 1), logistic(0.5 * 0.2), 1e-15);  // a cell without covariates
    // Row 2: -100 is an ordinary coefficient.
    EXPECT_NEAR(real(st, 2, 2, 3), logistic(-100 * 0.2), 1e-22);
    // Row 3: -120 is the twentieth covariate.
    EXPECT_NEAR(real(st, 3, 2, 3), logistic(2.5 * 1.0 + -0.5), 1e-15);
    // Row 4 under the other links.
    st.lik.itrans = Link::sine;
    EXPECT_NEAR(real(st, 4, 2, 3), std::sin(0.7) / 2 + 0.5, 1e-15);
    st.lik.itrans = Link::absfrac;
    st.lik.par = {0.0, -1.2, -1.0, -0.05, 0.3};
    EXPECT_NEAR(real(st, 4, 1, 1), 0.25, 1e-15);
    // No link: working parameter i, the design matrix ignored.
    st.lik.itrans = Link::none;
    EXPECT_EQ(real(st, 1, 2, 3), -1.2);
    EXPECT_EQ(real(st, 4, 2, 3), 0.3);
}

TEST(ss, IdentityDesignIgnoresTheMatrix) {
    RunState st;
    realset(st, Link::logit, Design::identity);
    // Row 1 of the matrix names covariates, and cell 50 of cohort 2 has none; the identity reads
    // neither.
    EXPECT_NEAR(real(st, 1, 2, 50), logistic(0.2), 1e-15);
    EXPECT_NEAR(real(st, 4, 2, 50), logistic(0.3), 1e-15);
}

// Real parameters beyond those of the model are the script's fault; the other states cannot be
// reached from a script (the PIM block reader and PROC MODEL rule them out) and are internal errors.
TEST(ss, FatalBoundsNameTheValueAndTheBound) {
    struct Case {
        const char* what;
        std::function<void(RunState&)> setup;
        int i;
        bool internal;
        const char* message;
    };
    const Case cases[] = {
        {"beyond nreal", [](RunState& st) { st.model.nreal = 3; }, 4, false,
         "S(I) IN CELL PROBABILITY WITH I>NPAR (4>3)"},
        {"beyond nreal, no design rows yet", [](RunState& st) { st.model.nreal = 3, st.model.nrows = 0; }, 9, false,
         "S(I) IN CELL PROBABILITY WITH I>NPAR (9>3)"},
        {"beyond the design rows", [](RunState& st) { st.model.nreal = 10, st.model.nrows = 3; }, 4, false,
         "S(I) IN CELL PROBABILITY WITH I>NPAR (4>3)"},
        {"identity beyond the design rows",
         [](RunState& st) { st.model.nreal = 10, st.model.nrows = 3, st.model.idmat = Design::identity; }, 4, false,
         "S(I) IN CELL PROBABILITY WITH I>NPAR (4>3)"},
        {"identity beyond the working vector",
         [](RunState& st) {
             st.model.nreal = st.model.nrows = 10, st.model.idmat = Design::identity, st.lik.par.resize(4);
         },
         5, true, "working vector holds 3 entries, real parameter 5 needs more"},
        {"no link beyond the working vector",
         [](RunState& st) { st.model.nreal = st.model.nrows = 10, st.lik.itrans = Link::none, st.lik.par.resize(3); },
         3, true, "working vector holds 2 entries, real parameter 3 needs more"},
        {"below the fixed constants", [](RunState&) {}, -999, true, "PIM value -999 names no fixed constant"},
        {"covariate code beyond -120", [](RunState& st) { st.model.desmat[1][2] = -121; }, 1, true,
         "design entry -121 of row 1 names no covariate"},
        {"code between -101 and -100", [](RunState& st) { st.model.desmat[1][2] = -100.5; }, 1, true,
         "design entry -100.5 of row 1 names no covariate"},
        {"cell without covariates", [](RunState& st) { st.study.icov[2].resize(2); }, 1, true,
         "covariate of row 1 asked for cell 3 of cohort 2, which has no covariates"},
        {"missing design row", [](RunState& st) { st.model.desmat.resize(4); }, 4, true,
         "real parameter 4 has no design row"},
        {"short design row", [](RunState& st) { st.model.desmat[2].resize(3); }, 2, true,
         "design row 2 or the working vector holds fewer than NCOLS=3 entries"},
    };
    for (const Case& c : cases) {
        Bench b;
        realset(b.st, Link::logit, Design::matrix);
        c.setup(b.st);
        std::string before = b.report();
        bool thrown = false, internal = false;
        try {
            real(b.st, c.i, 2, 3);
        } catch (const InternalError& e) {
            thrown = internal = true;
            writefault(b.st.rep, e);
        } catch (const FatalError& e) {
            thrown = true;
            writefault(b.st.rep, e);
        }
        EXPECT_TRUE(thrown) << c.what;
        EXPECT_EQ(internal, c.internal) << c.what;
        std::string expected = c.internal ? std::string("\n *** INTERNAL ERROR in ss: ") : std::string("\n *** ERROR: ");
        EXPECT_EQ(b.report().substr(before.size()), expected + c.message + "\n") << c.what;
    }
}

}  // namespace
