// Standard normal distribution function: the approximation's listed values and its accuracy.
#include <gtest/gtest.h>

#include <cmath>

#include "stats/stats.h"

TEST(Ndtr, WithinTheApproximationsErrorOfTheLibraryValue) {
    const double tol = 2.5e-7;  // 26.2.17 with 7-digit constants
    for (double x : {-8.0, -3.0, -1.96, -1.0, -0.5, -0.058, 0.0, 0.058, 0.3, 1.0, 1.645, 2.5, 5.0, 8.0}) {
        EXPECT_NEAR(ndtr(x), 0.5 * std::erfc(-x / std::sqrt(2.0)), tol) << x;
    }
}

TEST(Ndtr, ListedValues) {
    struct Case {
        double x, expected, tol;
    } cases[] = {
        {0, 0.50000015, 5e-9},  // not exactly one half
        {1.96, 0.97500218, 5e-9},
        {40, 1.0, 0},
        {-40, 0.0, 0},
        {1e300, 1.0, 0},
        {-1e300, 0.0, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(ndtr(c.x), c.expected, c.tol) << c.x;
}
