// Log-gamma: Stirling's series against the C library, log-factorials, and the clamps.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "stats/stats.h"

TEST(Dlgama, AgreesWithTheLibrary) {
    // Absolute error of the series is about 1/(1188 x^9) at the shifted x > 7: 2e-11 at most.
    struct Case {
        double x, tol;
    } cases[] = {
        {1e-3, 3e-11}, {0.1, 3e-11},  {0.5, 3e-11},  {1.00183, 3e-11}, {1.5, 3e-11}, {3, 3e-11},
        {6.99, 3e-11}, {7, 3e-11},    {7.5, 3e-11},  {10, 1e-12},      {33.3, 1e-12}, {1e3, 1e-11},
        {1e6, 1e-8},   {9.99e9, 1e-4},
    };
    for (const Case& c : cases) EXPECT_NEAR(dlgama(c.x), std::lgamma(c.x), c.tol) << c.x;
}

TEST(Dlgama, LogFactorials) {
    double factorial = 1;
    for (int n = 0; n <= 25; ++n) {
        if (n > 0) factorial *= n;
        EXPECT_NEAR(dlgama(n + 1.0), std::log(factorial), 3e-11) << n;
    }
}

TEST(Dlgama, ListedValues) {
    struct Case {
        double x, expected, tol;
    } cases[] = {
        {1, -6.06e-12, 5e-15},
        {2, -6.06e-12, 5e-15},
        {0.5, 0.57236494291, 5e-12},
        // Clamped to 1e-35, where ln Gamma(x) is -ln x to within 1e-35.
        {0, 35 * std::log(10.0), 1e-9},
        {-5, 35 * std::log(10.0), 1e-9},
        {1e-40, 35 * std::log(10.0), 1e-9},
        // From 1e10 on only the leading term: (ln 1e10 - 1) * 1e10.
        {1e10, 220258509299.40457, 1e-3},
        {1e30, 6.807755278982137e31, 1e17},
        {1e40, 6.807755278982137e31, 1e17},
    };
    for (const Case& c : cases) EXPECT_NEAR(dlgama(c.x), c.expected, c.tol) << c.x;
}

TEST(Dlgama, DropsTheLowerTermsFrom1e10) {
    // Just below 1e10 the series is complete; at 1e10 -ln(x)/2 + ln(2 pi)/2, about -10.59, are gone.
    const double below = std::nextafter(1e10, 0.0);
    EXPECT_NEAR(dlgama(below), std::lgamma(below), 1e-4);
    EXPECT_NEAR(dlgama(1e10) - std::lgamma(1e10), 0.5 * std::log(1e10) - 0.5 * std::log(2 * std::numbers::pi), 1e-4);
}
