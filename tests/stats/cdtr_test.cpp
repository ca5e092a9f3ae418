// Chi-square distribution function against closed forms, its switch to the normal approximation
// and its error codes.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <numbers>

#include "stats/stats.h"

namespace {

// P(X <= x) for even nu by the Poisson sum: 1 - exp(-x/2) * sum_{k < nu/2} (x/2)^k / k!.
double evencdf(double x, int nu) {
    const double h = x / 2;
    double term = std::exp(-h), sum = term;
    for (int k = 1; k < nu / 2; ++k) {
        term *= h / k;
        sum += term;
    }
    return 1 - sum;
}

// Phi(z) from the C library.
double phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

}  // namespace

TEST(Cdtr, SeriesAgreesWithClosedForms) {
    struct Case {
        double chisq;
        int idf;
        double expected;
        double tol;
    } cases[] = {
        {3.841458820694124, 1, 0.95, 1e-7},
        {5.991464547107979, 2, 0.95, 1e-7},
        {0.5, 1, std::erf(0.5), 1e-7},
        {2.59, 1, std::erf(std::sqrt(2.59 / 2)), 1e-7},
        {30, 1, std::erf(std::sqrt(15.0)), 1e-7},
        // 3 df: erf(sqrt(x/2)) - sqrt(2x/pi) exp(-x/2).
        {2.5, 3, std::erf(std::sqrt(1.25)) - std::sqrt(5 / std::numbers::pi) * std::exp(-1.25), 1e-7},
        {0.01, 2, 1 - std::exp(-0.005), 1e-7},
        {3.5, 2, 1 - std::exp(-1.75), 1e-7},
        {20, 2, 1 - std::exp(-10.0), 1e-7},
        {5.6, 4, evencdf(5.6, 4), 1e-7},
        {12, 10, evencdf(12, 10), 1e-7},
        {40, 30, evencdf(40, 30), 1e-7},
        {60.54, 60, evencdf(60.54, 60), 1e-7},
        {100, 60, evencdf(100, 60), 1e-7},
        {100, 2, 1 - std::exp(-50.0), 1e-7},
        {0.001, 60, 0.0, 0},
    };
    for (const Case& c : cases) {
        int ier = 99;
        EXPECT_NEAR(cdtr(c.chisq, c.idf, ier), c.expected, c.tol) << c.chisq << " df " << c.idf;
        EXPECT_EQ(ier, 0) << c.chisq << " df " << c.idf;
    }
}

TEST(Cdtr, ListedValuesToTenDigits) {
    int ier;
    EXPECT_NEAR(cdtr(3.841458820694124, 1, ier), 0.9499999936, 5e-11);
    EXPECT_NEAR(cdtr(5.991464547107979, 2, ier), 0.9499999788, 5e-11);
}

TEST(Cdtr, NormalApproximationAbove60DfOrChisq100) {
    int ier;
    // Series up to 60 df and chisq 100 inclusive.
    EXPECT_NEAR(cdtr(100, 60, ier), evencdf(100, 60), 1e-7);
    EXPECT_NEAR(cdtr(50, 60, ier), evencdf(50, 60), 1e-7);

    // Just above chisq 100: Fisher's approximation, visibly off the exact value.
    const double above = std::nextafter(100.0, 200.0);
    const double fisher = cdtr(above, 60, ier);
    EXPECT_EQ(ier, 0);
    EXPECT_NEAR(fisher, phi(std::sqrt(2 * above) - std::sqrt(119.0)), 2.5e-7);
    EXPECT_GT(std::fabs(fisher - evencdf(above, 60)), 1e-4);

    // 61 df: z = sqrt(100) - sqrt(121) = -1.
    EXPECT_NEAR(cdtr(50, 61, ier), phi(-1), 2.5e-7);
    EXPECT_NEAR(cdtr(200, 100, ier), phi(std::sqrt(400.0) - std::sqrt(199.0)), 2.5e-7);

    EXPECT_EQ(cdtr(101, 3, ier), 1.0);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(cdtr(2, 61, ier), 0.0);
    EXPECT_EQ(ier, 0);
}

TEST(Cdtr, ZeroChisqOrZeroDfGivesZero) {
    struct Case {
        double chisq;
        int idf;
    } cases[] = {{0, 1}, {0, 60}, {0, 200}, {1e-15, 5}, {5, 0}, {0, 0}, {150, 0}};
    for (const Case& c : cases) {
        int ier = 99;
        EXPECT_EQ(cdtr(c.chisq, c.idf, ier), 0.0) << c.chisq << " df " << c.idf;
        EXPECT_EQ(ier, 0) << c.chisq << " df " << c.idf;
    }
}

TEST(Cdtr, NegativeArgumentsGiveMinusOneAndTheSentinel) {
    struct Case {
        double chisq;
        int idf;
    } cases[] = {{3, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {-1, 2}, {-150, 3}, {-5, 61}, {-1e-20, 4}};
    for (const Case& c : cases) {
        int ier = 99;
        EXPECT_EQ(cdtr(c.chisq, c.idf, ier), -1e25) << c.chisq << " df " << c.idf;
        EXPECT_EQ(ier, -1) << c.chisq << " df " << c.idf;
    }
}

TEST(Cdtr, RoundingAboveOneIsReported) {
    // The exact value, 1 - exp(-35.4), is within an ulp of 1; the series' rounding lands above 1.
    int ier = 99;
    EXPECT_EQ(cdtr(70.8, 2, ier), 1e25);
    EXPECT_EQ(ier, 1);
    // A neighbour that rounds below 1 is returned as it stands.
    EXPECT_NEAR(cdtr(70.7, 2, ier), 1.0, 1e-7);
    EXPECT_EQ(ier, 0);
}
