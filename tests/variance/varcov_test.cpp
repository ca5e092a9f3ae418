// varcov: the three information methods against closed forms and against an information matrix
// computed independently by central differences; the perturbation rule, the evaluation counts,
// the zero diagonal of the observed information, a singular matrix, no parameters at all, the
// console lines and the layout of the tables and matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture.h"
#include "support/support.h"
#include "variance/variance.h"

using namespace vtest;

namespace {

double logit(double s) { return std::log(s / (1.0 - s)); }
double logistic(double x) { return std::exp(x) / (std::exp(x) + 1.0); }

// Two occasions, sex known at every capture, capture at occasion 2 certain: survival phi is the
// share of animals seen again and the sex proportion pi the share of males, two independent
// binomials of n = 100 with estimates 0.45 and 0.5. Their variances are phi(1-phi)/n and
// pi(1-pi)/n, on the logit scale 1/(n phi(1-phi)) and 1/(n pi(1-pi)).
const double phi = 0.45, pi = 0.5, n = 100.0;

void binomial(RunState& st, int nreal = 2) {
    load(st, 2, {{"M0", 30}, {"MM", 20}, {"F0", 25}, {"FF", 25}});
    Pims rows;
    rows.phi[0] = rows.phi[1] = {1};
    rows.p[0] = rows.p[1] = {-1};
    rows.pi = {2, 2};
    rows.dlta[0] = rows.dlta[1] = {-1, -1};
    pims(st, rows, nreal, {"PHI", "PI"});
}

// Report text from the first occurrence of from up to the first occurrence of to after it.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
    std::size_t a = text.find(from);
    if (a == std::string::npos) return "<" + from + " missing>";
    a += from.size();
    std::size_t b = text.find(to, a);
    return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

const char* estimates_header = "   I       Parameter             S(i)     Standard Error    Lower         Upper";
const char* beta_header = "   I       Beta                   S(i)     Standard Error    Lower         Upper";
const char* real_header = "   I    Parameter              S(i)     Standard Error    Lower         Upper";

}  // namespace

TEST(Varcov, ExpectedInformationOfTwoBinomialsOnTheRealScale) {
    Bench b;
    binomial(b.st);
    identity(b.st, 2, Link::logit);
    Work w = work(b.st, {logit(phi), logit(pi)});
    b.st.rep.tmem = 1000;

    FitResult result = runvarcov(b.st, w);

    EXPECT_NEAR(packed(w.h, 1, 1), phi * (1 - phi) / n, 1e-3 * phi * (1 - phi) / n);
    EXPECT_NEAR(packed(w.h, 2, 2), pi * (1 - pi) / n, 1e-3 * pi * (1 - pi) / n);
    EXPECT_NEAR(packed(w.h, 2, 1), 0.0, 1e-8);
    // The estimates come back as real values, evaluated from then on without a link.
    EXPECT_NEAR(w.ppar[1], phi, 1e-15);
    EXPECT_NEAR(w.ppar[2], pi, 1e-15);
    EXPECT_EQ(b.st.lik.par[1], w.ppar[1]);
    EXPECT_EQ(b.st.lik.itrans, Link::none);
    // Once at the estimates, once per parameter, once more at the estimates.
    EXPECT_EQ(b.st.lik.nfcalls, 4);
    EXPECT_DOUBLE_EQ(b.st.lik.p[1][1], pi * (1 - phi));
    EXPECT_EQ(b.st.rep.tmem, 1000);

    std::string report = b.report();
    EXPECT_NE(report.find("\n   VELDAN varcov procedure...\n"), std::string::npos);
    std::vector<Row> rows = tablerows(report, estimates_header);
    ASSERT_EQ(rows.size(), 2u);
    double se[] = {std::sqrt(phi * (1 - phi) / n), std::sqrt(pi * (1 - pi) / n)};
    double value[] = {phi, pi};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rows[i].i, i + 1);
        EXPECT_NEAR(rows[i].value, value[i], 1e-6);
        EXPECT_NEAR(rows[i].se, se[i], 1e-3 * se[i]);
        EXPECT_NEAR(rows[i].lower, value[i] - 1.96 * se[i], 1e-4);
        EXPECT_NEAR(rows[i].upper, value[i] + 1.96 * se[i], 1e-4);
    }
    EXPECT_EQ(report.find(real_header), std::string::npos);  // no delta method for an identity design

    // The result holds what the table prints, with the matrix it came from.
    EXPECT_EQ(result.method, VcSource::expected);
    EXPECT_EQ(result.vcerror, 0);
    EXPECT_EQ(result.vc, std::vector<double>(w.h.begin(), w.h.begin() + 4));
    ASSERT_EQ(result.estimates.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const Estimate& e = result.estimates[i];
        EXPECT_EQ(e.index, i + 1);
        EXPECT_EQ(e.label, i == 0 ? "PHI" : "PI");
        EXPECT_NEAR(e.estimate, rows[i].value, 5e-7);
        EXPECT_NEAR(e.se, rows[i].se, 1e-5 * rows[i].se);
        EXPECT_EQ(e.se, std::sqrt(packed(w.h, i + 1, i + 1)));
    }
    EXPECT_TRUE(result.reals.empty());

    std::string out = b.out();
    std::size_t alloc = out.find("allocating memory for vcmat...\n");
    std::size_t invert = out.find("inverting info matrix...\n");
    EXPECT_NE(alloc, std::string::npos);
    EXPECT_NE(invert, std::string::npos);
    EXPECT_LT(alloc, invert);
    EXPECT_EQ(out.find("Computing varcov matrix..."), std::string::npos);
    EXPECT_NE(b.err().find("VC   66.67% done  \rVC  100.00% done  \r\n *** INFO-- memory=1084\n"), std::string::npos);
}

TEST(Varcov, ObservedInformationOfBetasAndTheirDeltaMethod) {
    // phi = b1, pi = b1 + b2 on the logit scale. With a = n phi(1-phi), b = n pi(1-pi) the
    // information of the betas is [[a+b, b], [b, b]], whose inverse is [[1/a, -1/a], [-1/a, 1/a + 1/b]].
    Bench b;
    binomial(b.st);
    design(b.st, {{1, 0}, {1, 1}}, Link::logit);
    std::vector<double> beta = {logit(phi), logit(pi) - logit(phi)};
    Work w = work(b.st, beta);

    FitResult result = runvarcov(b.st, w);

    double a = n * phi * (1 - phi), bb = n * pi * (1 - pi);
    EXPECT_NEAR(packed(w.h, 1, 1), 1 / a, 0.01 / a);
    EXPECT_NEAR(packed(w.h, 2, 1), -1 / a, 0.01 / a);
    EXPECT_NEAR(packed(w.h, 2, 2), 1 / a + 1 / bb, 0.01 * (1 / a + 1 / bb));
    // The betas stay; the likelihood was last evaluated at the estimate less the last step.
    EXPECT_EQ(w.ppar[1], beta[0]);
    EXPECT_EQ(w.ppar[2], beta[1]);
    EXPECT_EQ(b.st.lik.nfcalls, 5 * 2 + 2 * 2 * 1);
    double eps = std::pow(2e-16, 0.3333333333333333);
    EXPECT_EQ(b.st.lik.par[1], beta[0]);
    EXPECT_EQ(b.st.lik.par[2], beta[1] - (std::fabs(beta[1]) + 1.0) * eps);
    EXPECT_EQ(b.st.lik.itrans, Link::logit);

    std::string report = b.report();
    EXPECT_NE(report.find("\n      MORLANDE varcov procedure...\n"), std::string::npos);
    std::vector<Row> betas = tablerows(report, beta_header);
    ASSERT_EQ(betas.size(), 2u);
    EXPECT_NEAR(betas[0].value, beta[0], 1e-6);
    EXPECT_NEAR(betas[0].se, std::sqrt(1 / a), 0.01 * std::sqrt(1 / a));
    EXPECT_NEAR(betas[1].lower, beta[1] - 1.96 * std::sqrt(1 / a + 1 / bb), 0.01);
    EXPECT_NE(report.find("\n  Beta Variance-Covariance matrix of estimates on diagonal and below,\n"), std::string::npos);

    std::vector<Row> reals = tablerows(report, real_header);
    ASSERT_EQ(reals.size(), 2u);
    EXPECT_NEAR(reals[0].value, phi, 1e-6);
    EXPECT_NEAR(reals[0].se, std::sqrt(phi * (1 - phi) / n), 0.01 * std::sqrt(phi * (1 - phi) / n));
    EXPECT_NEAR(reals[1].value, pi, 1e-6);
    EXPECT_NEAR(reals[1].se, std::sqrt(pi * (1 - pi) / n), 0.01 * std::sqrt(pi * (1 - pi) / n));

    // The result holds the betas and the reals the two tables print.
    EXPECT_EQ(result.method, VcSource::observed);
    ASSERT_EQ(result.estimates.size(), 2u);
    EXPECT_EQ(result.estimates[1].estimate, beta[1]);
    EXPECT_NEAR(result.estimates[1].lower, betas[1].lower, 1e-5 * std::fabs(betas[1].lower));
    ASSERT_EQ(result.reals.size(), 2u);
    ASSERT_EQ(result.vcreal.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(result.reals[i].estimate, reals[i].value, 5e-7);
        EXPECT_NEAR(result.reals[i].se, reals[i].se, 5e-7);
        EXPECT_EQ(result.reals[i].se, std::sqrt(result.vcreal[i + 1][i + 1]));
    }

    std::string out = b.out();
    std::size_t alloc = out.find("allocating memory for vcmat...\n");
    std::size_t computing = out.find("Computing varcov matrix...\n");
    std::size_t invert = out.find("inverting info matrix...\n");
    EXPECT_LT(alloc, computing);
    EXPECT_LT(computing, invert);
    EXPECT_NE(invert, std::string::npos);
}

// The minimiser's Hessian of an identity design is in the working parameters; the variance step
// carries its inverse to the real scale with the link's slope at each estimate. The slopes here
// are taken by central differences of the links, independently of the routine.
TEST(Varcov, HessianIsCarriedToTheRealScaleForEveryLink) {
    struct Case {
        Link itran1;
        double x1, x2;
    } cases[] = {{Link::none, 0.45, 0.5},
                 {Link::sine, std::asin(-0.1), 0.3},
                 {Link::logit, logit(0.45), 0.7},
                 {Link::absfrac, -2.45, 0.5}};
    auto link = [](Link code, double x) {
        switch (code) {
        case Link::sine: return std::sin(x) / 2.0 + 0.5;
        case Link::logit: return logistic(x);
        case Link::absfrac: return std::fabs(x) - std::floor(std::fabs(x));
        default: return x;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.itran1));
        Bench b;
        binomial(b.st);
        identity(b.st, 2, c.itran1);
        b.st.opt.vcopt = VcMethod::hessian;
        Work w = work(b.st, {c.x1, c.x2});
        // Packed (10, 3, 20): its inverse is [[20, -3], [-3, 10]] / 191.
        w.h[1] = 10;
        w.h[2] = 3;
        w.h[3] = 20;

        FitResult result = runvarcov(b.st, w);

        double d1 = (link(c.itran1, c.x1 + 1e-7) - link(c.itran1, c.x1 - 1e-7)) / 2e-7;
        double d2 = (link(c.itran1, c.x2 + 1e-7) - link(c.itran1, c.x2 - 1e-7)) / 2e-7;
        EXPECT_NEAR(packed(w.h, 1, 1), 20 / 191.0 * d1 * d1, 1e-6 * 20 / 191.0 * d1 * d1);
        EXPECT_NEAR(packed(w.h, 2, 1), -3 / 191.0 * d1 * d2, 1e-6 * std::fabs(3 / 191.0 * d1 * d2));
        EXPECT_NEAR(packed(w.h, 2, 2), 10 / 191.0 * d2 * d2, 1e-6 * 10 / 191.0 * d2 * d2);
        EXPECT_NEAR(w.ppar[1], link(c.itran1, c.x1), 1e-15);
        // One evaluation at the estimates, so that the cells belong to the fitted model.
        EXPECT_EQ(b.st.lik.nfcalls, 1);
        double s = link(c.itran1, c.x1), p = link(c.itran1, c.x2);
        EXPECT_NEAR(b.st.lik.p[1][2], p * s, 1e-15);
        EXPECT_NE(b.report().find("\n         Hessian used for var-cov computation...\n"), std::string::npos);
        EXPECT_EQ(result.method, VcSource::hessian);
        ASSERT_EQ(result.estimates.size(), 2u);
        EXPECT_EQ(result.estimates[0].estimate, w.ppar[1]);
        EXPECT_EQ(result.estimates[1].se, std::sqrt(packed(w.h, 2, 2)));
    }
}

TEST(Varcov, ClosedFormHessianGivesTheBinomialVariances) {
    Bench b;
    binomial(b.st);
    identity(b.st, 2, Link::logit);
    b.st.opt.vcopt = VcMethod::hessian;
    Work w = work(b.st, {logit(phi), logit(pi)});
    w.h[1] = n * phi * (1 - phi);
    w.h[2] = 0;
    w.h[3] = n * pi * (1 - pi);
    runvarcov(b.st, w);
    EXPECT_NEAR(packed(w.h, 1, 1), phi * (1 - phi) / n, 1e-13);
    EXPECT_NEAR(packed(w.h, 2, 2), pi * (1 - pi) / n, 1e-13);
}

// Three occasions, every history listed with its expected count, so that the chosen values are
// the estimates; survival and sex-determination by sex, one capture probability, one sex
// proportion. Both information methods are held to an independent central-difference computation.
namespace {

const std::vector<double> reals = {0.7, 0.6, 0.5, 0.55, 0.8, 0.6};

// The PIMs and labels of the three-occasion model.
void threeoccasions(RunState& st) {
    Pims rows;
    rows.phi[0] = {1, 1};
    rows.phi[1] = {2, 2};
    rows.p[0] = rows.p[1] = {3, 3};
    rows.pi = {4, 4, 4};
    rows.dlta[0] = {5, 5, 5};
    rows.dlta[1] = {6, 6, 6};
    pims(st, rows, 6, {"PHIM", "PHIF", "P", "PI", "DLTAM", "DLTAF"});
}

}  // namespace

TEST(Varcov, ExpectedInformationAgreesWithAnIndependentComputation) {
    std::vector<double> x;
    for (double r : reals) x.push_back(logit(r));
    auto model = [](RunState& st) {
        threeoccasions(st);
        identity(st, 6, Link::logit);
    };
    Bench b;
    load(b.st, 3, expectedlines(3, model, x, 1000.0));
    model(b.st);
    work(b.st, x);
    dense truth = expectedvariance(b.st, reals);
    Work w = work(b.st, x);

    runvarcov(b.st, w);

    for (int i = 1; i <= 6; ++i)
        for (int j = 1; j <= i; ++j) {
            SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
            double scale = std::sqrt(truth[i][i] * truth[j][j]);
            EXPECT_NEAR(packed(w.h, i, j), truth[i][j], 0.02 * scale);
        }
    std::vector<Row> rows = tablerows(b.report(), estimates_header);
    ASSERT_EQ(rows.size(), 6u);
    for (int i = 1; i <= 6; ++i) {
        EXPECT_NEAR(rows[i - 1].value, reals[i - 1], 1e-6);
        EXPECT_NEAR(rows[i - 1].se, std::sqrt(truth[i][i]), 0.02 * std::sqrt(truth[i][i]));
    }
}

TEST(Varcov, ObservedInformationAndDeltaMethodAgreeWithAnIndependentComputation) {
    // Both sexes share the sex-determination probability; female survival is male survival
    // plus an effect.
    std::vector<std::vector<double>> X = {{1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {0, 0, 1, 0, 0},
                                          {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}};
    std::vector<double> beta = {logit(0.7), logit(0.6) - logit(0.7), 0.0, logit(0.55), logit(0.7)};
    auto model = [&X](RunState& st) {
        threeoccasions(st);
        design(st, X, Link::logit);
    };
    Bench b;
    load(b.st, 3, expectedlines(3, model, beta, 1000.0));
    model(b.st);
    work(b.st, beta);
    dense truth = observedvariance(b.st, beta);
    Work w = work(b.st, beta);

    runvarcov(b.st, w);

    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= i; ++j) {
            SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
            EXPECT_NEAR(packed(w.h, i, j), truth[i][j], 0.02 * std::sqrt(truth[i][i] * truth[j][j]));
        }

    // Delta method by hand: the slope of the logistic is S(1-S).
    std::vector<double> real(7), se(7);
    for (int i = 1; i <= 6; ++i) {
        double x = 0;
        for (int k = 1; k <= 5; ++k) x += X[i - 1][k - 1] * beta[k - 1];
        real[i] = logistic(x);
    }
    for (int i = 1; i <= 6; ++i) {
        double v = 0;
        for (int k = 1; k <= 5; ++k)
            for (int l = 1; l <= 5; ++l)
                v += real[i] * (1 - real[i]) * X[i - 1][k - 1] * truth[k][l] * real[i] * (1 - real[i]) * X[i - 1][l - 1];
        se[i] = std::sqrt(v);
    }
    std::vector<Row> rows = tablerows(b.report(), real_header);
    ASSERT_EQ(rows.size(), 6u);
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(rows[i - 1].value, real[i], 1e-6);
        EXPECT_NEAR(rows[i - 1].se, se[i], 0.02 * se[i]);
    }
}

// The perturbed value of a real parameter is read back from the likelihood's diagnostic dump,
// which shows the sex proportion of every occasion at each evaluation.
TEST(Varcov, PerturbationOfAnEstimateForTheExpectedInformation) {
    struct Case {
        double estimate;
        const char* shown;
        const char* perturbed;
    } cases[] = {{0.0, "0.000000", "0.000100"}, {-3e-05, "-0.000030", "-0.000100"}, {0.5, "0.500000", "0.499950"},
                 {-0.5, "-0.500000", "-0.499950"}, {6e-05, "0.000060", "0.000060"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.estimate);
        Bench b;
        binomial(b.st);
        identity(b.st, 2, Link::none);
        Work w = work(b.st, {phi, c.estimate});
        b.st.lik.debug = 100;
        runvarcov(b.st, w);
        std::string at = std::string("pi= ") + c.shown + " " + c.shown + "\n";
        std::string moved = std::string("pi= ") + c.perturbed + " " + c.perturbed + "\n";
        std::string shown, out = b.out();
        for (std::size_t a = out.find("pi="); a != std::string::npos; a = out.find("pi=", a + 1))
            shown += out.substr(a, out.find('\n', a) - a + 1);
        EXPECT_EQ(shown, at + at + moved + at);
        EXPECT_EQ(w.ppar[2], c.estimate);  // restored
    }
}

TEST(Varcov, AParameterNoPimNamesIsSetAsideAndTheOthersKeepTheirErrors) {
    // A third working parameter that no PIM names: its row of the information is 0. It is left
    // out of the inversion (no variance), and the others get theirs as without it.
    Bench b;
    binomial(b.st, 3);
    identity(b.st, 3, Link::logit);
    Work w = work(b.st, {logit(phi), logit(pi), 0.0});

    FitResult result = runvarcov(b.st, w);

    std::string report = b.report();
    EXPECT_EQ(report.find("IER=130 FROM ROUTINE matinv"), std::string::npos) << report;
    EXPECT_EQ(result.vcerror, 0);
    ASSERT_EQ(result.estimates.size(), 3u);
    EXPECT_EQ(result.estimates[2].se, 0.0);
    EXPECT_GT(result.estimates[0].se, 0.0);
    EXPECT_GT(result.estimates[1].se, 0.0);
    EXPECT_NE(report.find("   Working parameter 3 enters no cell probability: the data say nothing of it.\n"),
              std::string::npos)
        << report;
    // Three parameters: the progress line shows 50, 75 and 100 per cent.
    EXPECT_NE(b.err().find("VC   50.00% done  \rVC   75.00% done  \rVC  100.00% done  \r\n *** INFO-- memory="),
              std::string::npos);
}

TEST(Varcov, SingularInformationWarnsAndTheTablesFollow) {
    // The minimiser's Hessian of two parameters that only move together: singular.
    Bench b;
    binomial(b.st, 2);
    identity(b.st, 2, Link::logit);
    b.st.opt.vcopt = VcMethod::hessian;
    Work w = work(b.st, {logit(phi), logit(pi)});
    w.h[1] = w.h[2] = w.h[3] = 1.0;

    FitResult result = runvarcov(b.st, w);

    std::string report = b.report();
    std::string warnings =
        " *** WARNING: *** ERROR MESSAGE IER=130 FROM ROUTINE matinv\n\n"
        " *** WARNING: Variance-covariance matrix not positive-definite for Model\n"
        " *** WARNING: Ignore standard errors and V-C matrix.\n\n"
        " *** WARNING: Check to be sure the parameters are identifiable, but the problem may just be "
        "ill-conditioned.\n\n";
    std::size_t at = report.find(warnings);
    ASSERT_NE(at, std::string::npos) << report;
    std::size_t table = report.find(estimates_header);
    EXPECT_GT(table, at);
    EXPECT_EQ(tablerows(report, estimates_header).size(), 2u);
    EXPECT_NE(report.find("Variance-Covariance matrix of estimates", table), std::string::npos);
    EXPECT_EQ(result.vcerror, 130);
    EXPECT_EQ(result.estimates.size(), 2u);
}

TEST(Varcov, NoParametersGivesEmptyTablesWithoutInversion) {
    Bench b;
    load(b.st, 2, {{"M0", 30}, {"MM", 20}});
    Pims rows;
    rows.phi[0] = rows.phi[1] = {-2};
    rows.p[0] = rows.p[1] = {-1};
    rows.pi = {-3, -3};
    rows.dlta[0] = rows.dlta[1] = {-1, -1};
    pims(b.st, rows, 0, {});
    b.st.model.fix[3] = 0.4;
    b.st.model.fix[4] = 0.5;
    identity(b.st, 0, Link::logit);
    Work w = work(b.st, {});
    w.h[1] = 7.0;
    b.st.rep.tmem = 0;  // the study and the work vectors are counted already

    FitResult result = runvarcov(b.st, w);

    EXPECT_EQ(b.report(),
              "\n   VELDAN varcov procedure...\n"
              "\n\n                                                         95% Confidence Interval\n"
              "   I       Parameter             S(i)     Standard Error    Lower         Upper\n"
              "  ---  -------------------- ------------ ------------ ------------ ------------\n"
              "\n       Variance-Covariance matrix of estimates on diagonal and below,\n"
              " ---+----------------------------------------------------------------\n");
    // The work matrix of order 0 counts 4 * (2 + 0 + 1) bytes while it exists.
    EXPECT_EQ(b.err(), "\n *** INFO-- memory=12\n");
    EXPECT_EQ(b.st.rep.tmem, 0);
    EXPECT_EQ(w.h[1], 7.0);
    EXPECT_EQ(b.st.lik.nfcalls, 2);
    EXPECT_TRUE(result.estimates.empty());
}

TEST(Varcov, OneParameterReportInFull) {
    Bench b;
    load(b.st, 2, {{"M0", 30}, {"MM", 20}, {"F0", 25}, {"FF", 25}});
    Pims rows;
    rows.phi[0] = rows.phi[1] = {1};
    rows.p[0] = rows.p[1] = {-1};
    rows.pi = {-2, -2};
    rows.dlta[0] = rows.dlta[1] = {-1, -1};
    pims(b.st, rows, 1, {"PHI"});
    b.st.model.fix[3] = 0.5;
    identity(b.st, 1, Link::none);
    b.st.opt.vcopt = VcMethod::hessian;
    Work w = work(b.st, {0.25});
    w.h[1] = 4.0;

    runvarcov(b.st, w);

    EXPECT_EQ(b.report(),
              "\n         Hessian used for var-cov computation...\n"
              "\n\n                                                         95% Confidence Interval\n"
              "   I       Parameter             S(i)     Standard Error    Lower         Upper\n"
              "  ---  -------------------- ------------ ------------ ------------ ------------\n"
              "   1   PHI                      0.250000          0.5        -0.73         1.23\n"
              "\n       Variance-Covariance matrix of estimates on diagonal and below,\n"
              " ---+----------------------------------------------------------------\n"
              "    2.5000000000000000e-01\n"
              // The information of the one parameter: a single eigenvalue, the largest.
              "\n   Identifiability: 1 of 1 working parameters estimable (eigenvalues of the information matrix\n"
              "   above 1e-07 of the largest; the smallest is 1 of it).\n");
}

TEST(Varcov, TwelveBetasPrintTenValuesALineAndAnEmptyLineAfterEachRow) {
    Bench b;
    binomial(b.st, 12);
    std::vector<double> row1(12, 0.0), row2(12, 0.0);
    row1[0] = 1;
    row2[1] = 1;
    design(b.st, {row1, row2}, Link::logit);
    b.st.opt.vcopt = VcMethod::hessian;
    Work w = work(b.st, {0.25, 0.0});
    // A diagonal Hessian whose inverse square roots are exact: 4, 1, 16, 0.25, 4, 1, ...
    const double diag[] = {4, 1, 16, 0.25};
    for (int i = 1; i <= 12; ++i) w.h[i * (i + 1) / 2] = diag[(i - 1) % 4];

    runvarcov(b.st, w);

    std::string expected;
    for (int i = 1; i <= 12; ++i) {
        for (int j = 1; j <= 12; ++j) {
            char value[40];
            std::snprintf(value, sizeof value, "%26.16e", i == j ? 1.0 / diag[(i - 1) % 4] : 0.0);
            expected += value;
            if (j == 10 || j == 12) expected += "\n";
        }
        expected += "\n";
    }
    std::string report = b.report();
    EXPECT_EQ(between(report, "\n  Beta Variance-Covariance matrix of estimates on diagonal and below,\n"
                              " ---+----------------------------------------------------------------\n",
                      "\n\n                                                         95%"),
              expected);
    // The Hessian method keeps the label; the rows take the design-matrix form.
    EXPECT_NE(report.find(std::string(estimates_header) + "\n  ---  -------------------- ------------ ------------ "
                                                          "------------ ------------\n"
                                                          "   1 PHI                     0.250000          0.5        "
                                                          "-0.73         1.23\n"),
              std::string::npos);
    EXPECT_EQ(tablerows(report, estimates_header).size(), 12u);
    EXPECT_EQ(tablerows(report, real_header).size(), 2u);
    EXPECT_EQ(b.st.lik.nfcalls, 1);
}

TEST(Varcov, ZeroObservedDiagonalBecomesEpsAndIsPrintedAsItsInverse) {
    // With every count 0 the likelihood is exactly 0 whatever the betas, so every second
    // difference is exactly 0. (With data, rounding in the five-point sum seldom leaves an exact 0.)
    Bench b;
    load(b.st, 2, {{"M0", 0}, {"MM", 0}, {"F0", 0}, {"FF", 0}});
    Pims rows;
    rows.phi[0] = rows.phi[1] = {1};
    rows.p[0] = rows.p[1] = {-1};
    rows.pi = {2, 2};
    rows.dlta[0] = rows.dlta[1] = {-1, -1};
    pims(b.st, rows, 2, {"PHI", "PI"});
    design(b.st, {{1, 0}, {1, 1}}, Link::logit);
    Work w = work(b.st, {0.2, 0.3});

    runvarcov(b.st, w);

    double eps = std::pow(2e-16, 0.3333333333333333);
    EXPECT_NEAR(packed(w.h, 1, 1), 1 / eps, 1e-12 / eps);
    EXPECT_NEAR(packed(w.h, 2, 2), 1 / eps, 1e-12 / eps);
    EXPECT_EQ(packed(w.h, 2, 1), 0.0);
    std::string matrix = between(b.report(), " ---+----------------------------------------------------------------\n", "\n");
    double printed[2];
    ASSERT_EQ(std::sscanf(matrix.c_str(), "%lf %lf", &printed[0], &printed[1]), 2);
    EXPECT_NEAR(printed[0], 1 / eps, 1e-12 / eps);
    EXPECT_EQ(printed[1], 0.0);
    EXPECT_EQ(b.report().find("IER=130"), std::string::npos);
}

TEST(Varcov, NovarLeavesOutTheMatricesButNotTheRealParameters) {
    Bench b;
    binomial(b.st);
    design(b.st, {{1, 0}, {1, 1}}, Link::logit);
    b.st.opt.novar = true;
    Work w = work(b.st, {logit(phi), logit(pi) - logit(phi)});
    FitResult result = runvarcov(b.st, w);
    std::string report = b.report();
    EXPECT_EQ(report.find("Variance-Covariance"), std::string::npos);
    EXPECT_EQ(tablerows(report, beta_header).size(), 2u);
    EXPECT_EQ(tablerows(report, real_header).size(), 2u);
    // The result keeps the matrices all the same.
    EXPECT_EQ(result.vc.size(), 4u);
    EXPECT_EQ(result.vcreal.size(), 3u);
}

TEST(Varcov, MoreWorkingParametersThanNparAreReportedNotOverrun) {
    Bench b;
    binomial(b.st);
    design(b.st, {{1, 0, 0}, {1, 1, 0}}, Link::logit);
    b.st.sizes.npar = 1;
    Work w = work(b.st, {logit(phi), logit(pi) - logit(phi), 0.3});
    b.st.rep.tmem = 0;
    runvarcov(b.st, w);
    EXPECT_EQ(tablerows(b.report(), beta_header).size(), 3u);
    EXPECT_EQ(b.st.rep.tmem, 0);
}

TEST(Varcov, VectorsTooShortForTheModelAreAnInternalError) {
    Bench b;
    binomial(b.st);
    identity(b.st, 2, Link::logit);
    Work w = work(b.st, {logit(phi), logit(pi)});
    w.h.resize(3);
    EXPECT_TRUE(fails<InternalError>(b, [&] { runvarcov(b.st, w); }));
    EXPECT_NE(b.err().find(" *** INTERNAL ERROR in varcov: "), std::string::npos) << b.err();
}
