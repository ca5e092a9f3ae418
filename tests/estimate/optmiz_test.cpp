// optmiz: minima of functions with known answers, hand-traced first line searches (doubling,
// halving, interpolation), the result codes with their warning line, and the run statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "estimate/estimate.h"
#include "support/support.h"

namespace {

const double hh = std::sqrt(1.45519152284e-11);

// Work space of a run with n parameters, all vectors from 1.
struct Space {
    explicit Space(int n) : n(n), x(n + 1, 0.0), h(n * (n + 1) / 2 + 1, 0.0), g(n + 1, 0.0), w(3 * n + 1, 0.0) {}
    // The run, its result code warned of as a fit warns of it.
    int run(Report& rep, const objective& fn, int nsig, int maxfn, int iopt = 0) {
        int ier = optmiz(fn, n, nsig, maxfn, iopt, x, h, g, &rf, w);
        if (ier != 0) runwarn(rep, optmizwarning(ier));
        return ier;
    }
    double hess(int i, int j) const { return i >= j ? h[i * (i - 1) / 2 + j] : h[j * (j - 1) / 2 + i]; }
    int n;
    std::vector<double> x, h, g, w;
    double rf = -99.0;
};

// 0.5 (x - c)'A(x - c) + 2 over x(1..n) with A tridiagonal (diagonal 2 + i/2, neighbours -1),
// c(i) = 0.3i - 1. The objective is told n: the minimiser also evaluates at trial points held in
// longer vectors.
double centre(int i) { return 0.3 * i - 1.0; }
double tridiag(int i, int j) { return i == j ? 2.0 + 0.5 * i : (i - j == 1 || j - i == 1 ? -1.0 : 0.0); }
objective quadratic(int n) {
    return [n](const std::vector<double>& x) {
        double f = 0.0;
        for (int i = 1; i <= n; ++i) {
            double di = x[i] - centre(i);
            f += 0.5 * tridiag(i, i) * di * di;
            if (i < n) f += tridiag(i, i + 1) * di * (x[i + 1] - centre(i + 1));
        }
        return f + 2.0;
    };
}
double quadgrad(int n, const std::vector<double>& x, int i) {
    double s = 0.0;
    for (int j = 1; j <= n; ++j) s += tridiag(i, j) * (x[j] - centre(j));
    return s;
}

double rosenbrock(const std::vector<double>& x) {
    double a = x[2] - x[1] * x[1], b = 1.0 - x[1];
    return 100.0 * a * a + b * b;
}

double square(const std::vector<double>& x) { return x[1] * x[1]; }
double steep(const std::vector<double>& x) { return 3.0 * x[1] * x[1]; }
double shallow(const std::vector<double>& x) { return 0.01 * x[1] * x[1]; }
double bowl(const std::vector<double>& x) {
    return 0.1 * (x[1] - 1.0) * (x[1] - 1.0) + 0.2 * (x[2] + 2.0) * (x[2] + 2.0);
}
// Kinks at 0: symmetric (the central difference there is 0) and lopsided (it is -0.5, but no step
// either way lowers the function).
double vee(const std::vector<double>& x) { return std::fabs(x[1]); }
double lopsided(const std::vector<double>& x) { return x[1] >= 0.0 ? x[1] : -2.0 * x[1]; }
double untouchable(const std::vector<double>&) { throw std::logic_error("evaluated"); }

std::string warning(int ier) {
    return " *** WARNING: *** ERROR MESSAGE IER=" + std::to_string(ier) + " FROM ROUTINE OPTMIZ\n\n";
}

TEST(dabs, SignsAndTies) {
    EXPECT_EQ(dabs(-2.5), 2.5);
    EXPECT_EQ(dabs(2.5), 2.5);
    EXPECT_TRUE(std::signbit(dabs(0.0)));  // -0, not +0
    EXPECT_EQ(dmax(1.0, 2.0), 2.0);
    EXPECT_EQ(dmax(3.0, 2.0), 3.0);
    EXPECT_TRUE(std::signbit(dmax(0.0, -0.0)));  // a tie gives the second operand
    EXPECT_EQ(dmax(NAN, 1.0), 1.0);
    EXPECT_TRUE(std::isnan(dmax(1.0, NAN)));
}

// Quadratics of several sizes: the minimum, its value, the Hessian and the statistics.
TEST(optmiz, QuadraticsOfSeveralSizes) {
    for (int n : {1, 2, 3, 5, 8}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        Bench b;
        Space k(n);
        for (int i = 1; i <= n; ++i) k.x[i] = 1.5 - 0.2 * i;
        int ier = k.run(b.st.rep, quadratic(n), 9, 1000);
        EXPECT_TRUE(ier == 0 || ier == 130) << ier;
        EXPECT_EQ(b.report(), ier == 0 ? "" : warning(ier));
        for (int i = 1; i <= n; ++i) EXPECT_NEAR(k.x[i], centre(i), 1e-8);
        EXPECT_EQ(k.rf, quadratic(n)(k.x));  // the value belongs to the returned point
        EXPECT_NEAR(k.rf, 2.0, 1e-14);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j) EXPECT_NEAR(k.hess(i, j), tridiag(i, j), 0.05 * tridiag(n, n));
        double norm = 0.0;
        for (int i = 1; i <= n; ++i) norm += k.g[i] * k.g[i];
        EXPECT_EQ(k.w[1], std::sqrt(norm));
        EXPECT_LT(k.w[1], 1e-6);
        EXPECT_GT(k.w[2], n + 1);
        EXPECT_LE(k.w[2], 1000 + 2 * n);
        EXPECT_GT(k.w[3], 8.0);
        EXPECT_LE(k.w[3], -std::log10(1.45519152284e-11));
    }
}

// NSIG 9 ends in 130 with the estimates at the optimum; the Hessian is that of the valley floor.
TEST(optmiz, RosenbrockFromTwoStarts) {
    for (auto start : {std::vector<double>{0.0, -1.2, 1.0}, std::vector<double>{0.0, 2.0, -1.0}}) {
        Bench b;
        Space k(2);
        k.x = start;
        int ier = k.run(b.st.rep, rosenbrock, 9, 3000);
        EXPECT_TRUE(ier == 0 || ier == 130) << ier;
        EXPECT_NEAR(k.x[1], 1.0, 1e-7);
        EXPECT_NEAR(k.x[2], 1.0, 1e-7);
        EXPECT_LT(k.rf, 1e-14);
        EXPECT_NEAR(k.hess(1, 1), 802.0, 20.0);
        EXPECT_NEAR(k.hess(2, 1), -400.0, 10.0);
        EXPECT_NEAR(k.hess(2, 2), 200.0, 5.0);
    }
}

// maxfn of n + 1 or less: the first gradient completes, then 131 before any line search, with x
// restored exactly, the identity Hessian and no digit count.
TEST(optmiz, BudgetSpentByTheFirstGradient) {
    const int n = 3;
    for (int maxfn : {-5, 0, 1, n, n + 1}) {
        SCOPED_TRACE("maxfn = " + std::to_string(maxfn));
        Bench b;
        Space k(n);
        k.x = {0.0, 0.25, -2.0, 4.0};
        const std::vector<double> start = k.x;
        EXPECT_EQ(k.run(b.st.rep, quadratic(n), 9, maxfn), 131);
        EXPECT_EQ(b.report(), warning(131));
        EXPECT_EQ(k.x, start);
        EXPECT_EQ(k.rf, quadratic(n)(start));
        for (int i = 1; i <= n; ++i) EXPECT_NEAR(k.g[i], quadgrad(n, start, i), 1e-4);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j) EXPECT_EQ(k.hess(i, j), i == j ? 1.0 : 0.0);
        EXPECT_EQ(k.w[2], n + 1);
        EXPECT_EQ(k.w[3], 0.0);
    }
}

// First line searches traced by hand (n = 1 unless said), stopped by maxfn at the update.
TEST(optmiz, FirstLineSearchesByHand) {
    {
        // x^2 from 1: the full step -g lands at -1 - hh, no lower; half of it is accepted. The
        // gradient at the new point is 2x + 0.1hh. Five evaluations, digits -log10(2 + hh).
        Bench b;
        Space k(1);
        k.x[1] = 1.0;
        EXPECT_EQ(k.run(b.st.rep, square, 9, 4), 131);
        EXPECT_NEAR(k.x[1], -0.5 * hh, 1e-10);
        EXPECT_NEAR(k.g[1], -0.9 * hh, 1e-10);
        EXPECT_EQ(k.w[2], 5.0);
        EXPECT_NEAR(k.w[3], -std::log10(2.0), 1e-5);
        EXPECT_EQ(k.h[1], 1.0);
    }
    {
        // 3x^2 from 1: steps 1 and 1/2 both fail; the parabola through 0, 1/2 and 1 is the
        // function itself, so its minimum, 0, is accepted.
        Bench b;
        Space k(1);
        k.x[1] = 1.0;
        EXPECT_EQ(k.run(b.st.rep, steep, 9, 6), 131);
        EXPECT_NEAR(k.x[1], 0.0, 1e-12);
        EXPECT_EQ(k.w[2], 6.0);
    }
    {
        // 0.01x^2 from 1: the step -g = -0.02 is accepted and doubled 1, 2, 4, 8, 16 times to
        // 0.36, where 7f1 + 5f2 > 12f first holds, so the search ends after 8 evaluations.
        Bench b;
        Space k(1);
        k.x[1] = 1.0;
        EXPECT_EQ(k.run(b.st.rep, shallow, 9, 9), 131);
        EXPECT_NEAR(k.x[1], 0.36, 1e-5);
        EXPECT_EQ(k.w[2], 9.0);
    }
    {
        // Two parameters: the first trial x - g from (0, 0) is (0.2, -0.8), accepted; the budget
        // ends the extrapolation.
        Bench b;
        Space k(2);
        EXPECT_EQ(k.run(b.st.rep, bowl, 9, 4), 131);
        EXPECT_NEAR(k.x[1], 0.2, 1e-6);
        EXPECT_NEAR(k.x[2], -0.8, 1e-6);
        EXPECT_EQ(k.rf, bowl(k.x));
        EXPECT_EQ(k.w[2], 4.0);
    }
}

// The first update, after Fletcher's rule: a line search that ends at a whole step factor of 2
// (the curvature along the step no more than the identity predicts) gives BFGS, one that ends at
// 1/2 gives DFP. The budget lets one more trial run, so h returns the updated matrix, compared
// with the textbook forms for step p and gradient change y (analytic gradients: the finite
// differences are within 1e-6 of them).
double narrow(const std::vector<double>& x) {
    return (x[1] - 1.0) * (x[1] - 1.0) + 2.0 * (x[2] + 2.0) * (x[2] + 2.0);
}
TEST(optmiz, FirstUpdateFollowsFletchersSwitch) {
    struct Case {
        objective fn;
        double a1, a2;  // the diagonal Hessian
        double factor;  // whole step factor of the first line search
        bool bfgs;
    };
    for (const Case& c : {Case{bowl, 0.2, 0.4, 2.0, true}, Case{narrow, 2.0, 4.0, 0.5, false}}) {
        SCOPED_TRACE(c.bfgs ? "BFGS" : "DFP");
        Bench b;
        Space k(2);
        EXPECT_EQ(k.run(b.st.rep, c.fn, 9, 8), 131);
        EXPECT_EQ(k.w[2], 8.0);
        // Both functions are a1 (x1 - 1)^2 / 2 + a2 (x2 + 2)^2 / 2, so the gradient at 0 is (-a1, 2a2).
        const double g0[3] = {0.0, -c.a1, 2.0 * c.a2};
        double p[3], y[3];
        for (int i = 1; i <= 2; ++i) p[i] = -c.factor * g0[i];
        y[1] = c.a1 * p[1];
        y[2] = c.a2 * p[2];
        double yp = y[1] * p[1] + y[2] * p[2], pp = p[1] * p[1] + p[2] * p[2];
        double want[3][3];
        for (int i = 1; i <= 2; ++i)
            for (int j = 1; j <= 2; ++j) {
                double id = i == j ? 1.0 : 0.0;
                if (c.bfgs) {
                    want[i][j] = id + y[i] * y[j] / yp - p[i] * p[j] / pp;
                } else {
                    // (I - y p'/yp)(I - p y'/yp) + y y'/yp
                    double s = 0.0;
                    for (int m = 1; m <= 2; ++m)
                        s += ((i == m ? 1.0 : 0.0) - y[i] * p[m] / yp) * ((m == j ? 1.0 : 0.0) - p[m] * y[j] / yp);
                    want[i][j] = s + y[i] * y[j] / yp;
                }
            }
        EXPECT_NEAR(k.hess(1, 1), want[1][1], 1e-4);
        EXPECT_NEAR(k.hess(2, 1), want[2][1], 1e-4);
        EXPECT_NEAR(k.hess(2, 2), want[2][2], 1e-4);
    }
}

// The minimiser keeps going after the forward-difference gradient runs out of accuracy and
// settles the last digits by central differences, which forward ones alone cannot.
TEST(optmiz, FinalDigitsByCentralDifferences) {
    Bench b;
    Space k(1);
    k.x[1] = 1.0;
    int ier = k.run(b.st.rep, square, 9, 1000);
    EXPECT_TRUE(ier == 0 || ier == 130) << ier;
    EXPECT_NEAR(k.x[1], 0.0, 1e-9);  // a forward difference is biased by about 0.05hh
    EXPECT_NEAR(k.h[1], 2.0, 1e-3);
}

// No step lowers the function at a kink: every trial is cut back below aeps, the run switches
// to central differences, and ends at the start. Where the central difference is 0 the
// direction vanishes and the result is 0 with the full digit count; where it is not, 130.
TEST(optmiz, NoDescentFromTheStart) {
    {
        Bench b;
        Space k(1);
        EXPECT_EQ(k.run(b.st.rep, vee, 9, 1000), 0);
        EXPECT_EQ(b.report(), "");
        EXPECT_EQ(k.x[1], 0.0);
        EXPECT_EQ(k.rf, 0.0);
        EXPECT_EQ(k.g[1], 0.0);
        EXPECT_EQ(k.w[3], -std::log10(1.45519152284e-11));
        EXPECT_EQ(k.h[1], 1.0);
    }
    {
        Bench b;
        Space k(1);
        EXPECT_EQ(k.run(b.st.rep, lopsided, 9, 1000), 130);
        EXPECT_EQ(b.report(), warning(130));
        EXPECT_EQ(k.x[1], 0.0);
        EXPECT_EQ(k.rf, 0.0);
        EXPECT_NEAR(k.g[1], -0.5, 1e-12);
        EXPECT_NEAR(k.w[3], -std::log10(5.0), 1e-12);  // relx = |0.5| / 0.1
        EXPECT_LT(k.w[2], 200.0);
    }
}

// A budget spent inside a run: 131 with the best point so far and its value.
TEST(optmiz, BudgetSpentDuringTheRun) {
    for (int maxfn : {30, 60, 120}) {
        Bench b;
        Space k(2);
        k.x = {0.0, -1.2, 1.0};
        EXPECT_EQ(k.run(b.st.rep, rosenbrock, 9, maxfn), 131);
        EXPECT_EQ(b.report(), warning(131));
        EXPECT_EQ(k.rf, rosenbrock(k.x));
        EXPECT_LT(k.rf, rosenbrock({0.0, -1.2, 1.0}));
        EXPECT_GE(k.w[2], maxfn);
        EXPECT_LE(k.w[2], maxfn + 4);
    }
}

// A caller-supplied starting matrix is not provided: 129 without an evaluation.
TEST(optmiz, CallerMatrixRefused) {
    Bench b;
    Space k(2);
    k.x = {0.0, 0.5, 0.7};
    EXPECT_EQ(k.run(b.st.rep, untouchable, 9, 1000, 1), 129);
    EXPECT_EQ(b.report(), warning(129));
    EXPECT_EQ(k.x, (std::vector<double>{0.0, 0.5, 0.7}));
    EXPECT_EQ(k.rf, -99.0);
    EXPECT_EQ(k.w[1], -1.0);
    EXPECT_EQ(k.w[2], 0.0);
    EXPECT_EQ(k.w[3], 0.0);
}

// No parameters or vectors shorter than n needs: no script reaches these, so they are internal
// errors, raised before any evaluation.
TEST(optmiz, WorkSpaceTooSmallIsAnInternalError) {
    Bench b;
    Space none(1);
    EXPECT_THROW(optmiz(untouchable, 0, 9, 100, 0, none.x, none.h, none.g, &none.rf, none.w),
                 InternalError);
    Space k(3);
    k.w.resize(9);  // 3n + 1 = 10 needed
    EXPECT_TRUE(fails<InternalError>(b, [&] { k.run(b.st.rep, untouchable, 9, 100); }));
    Space m(3);
    m.h.resize(6);  // n(n + 1)/2 + 1 = 7 needed
    EXPECT_TRUE(fails<InternalError>(b, [&] { m.run(b.st.rep, untouchable, 9, 100); }));
    EXPECT_NE(b.err().find("INTERNAL ERROR in optmiz"), std::string::npos) << b.err();
}

}  // namespace
