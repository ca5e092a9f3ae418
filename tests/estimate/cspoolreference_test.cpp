// cspool against the reference pooling that rescans the cohort at every merge (reference.h), bit
// for bit: the chi-square, the degrees of freedom and both vectors whole (the pooled cells, what
// the merges leave behind them, and the entries after the cohort untouched). Random cohorts of
// every size up to thousands of cells, drawn from few values so that the smallest and the
// neighbours tie, with zeros of either sign, negative, infinite and undefined expected values,
// and every bound on the degrees of freedom.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "estimate/estimate.h"
#include "support/reference.h"
#include "support/support.h"

namespace {

// Equal to the last bit, or both not a number (which undefined operand a sum passes on is the
// compiler's choice).
bool samebits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

struct Cohort {
    std::vector<double> observ, expect;
    int ncell, ndf;
};

// A cohort of ncell cells; kind chooses the values: 0 a few values (ties everywhere), 1 a
// continuum with zeros, 2 with values that are not finite, 3 few values and a long sparse tail.
Cohort randomcohort(std::mt19937& rng, int ncell, int kind) {
    static const double few[] = {0.5, 1.0, 1.0, 1.5, 1.9999, 1.99989, 2.0, 3.0, 0.25, 7.0};
    const double inf = std::numeric_limits<double>::infinity();
    Cohort c;
    c.ncell = ncell;
    c.observ.assign(ncell + 3, 42.0);  // the entries after the cohort must be left alone
    c.expect.assign(ncell + 3, -42.0);
    c.observ[0] = c.expect[0] = 17.0;
    for (int i = 1; i <= ncell; ++i) {
        double e;
        switch (kind) {
        case 0: e = few[rng() % 10]; break;
        case 1: e = rng() % 7 == 0 ? (rng() % 2 ? 0.0 : -0.0) : 4.0 * (rng() / 4294967296.0); break;
        case 2: {
            int r = rng() % 40;
            e = r == 0 ? std::nan("") : r == 1 ? inf : r == 2 ? -inf : r == 3 ? -0.5 : few[rng() % 10];
            break;
        }
        default: e = i < ncell / 4 ? few[rng() % 10] * 5 : few[rng() % 5] / 4; break;
        }
        c.expect[i] = e;
        c.observ[i] = static_cast<double>(rng() % 4);
    }
    switch (rng() % 5) {
    case 0: c.ndf = 0; break;
    case 1: c.ndf = 1 + static_cast<int>(rng() % 3); break;
    case 2: c.ndf = static_cast<int>(rng() % (ncell + 1)); break;
    default: c.ndf = ncell - 1; break;
    }
    return c;
}

}  // namespace

TEST(Cspool, EqualsTheRescanningPoolBitForBit) {
    std::mt19937 rng(4711);
    Bench b;
    long merges = 0;
    int nans = 0, cohorts = 0;
    std::vector<int> sizes;
    for (int n = 0; n <= 40; ++n) sizes.push_back(n);
    for (int k = 0; k < 60; ++k) sizes.push_back(41 + static_cast<int>(rng() % 400));
    sizes.push_back(3000);
    sizes.push_back(5000);
    for (int size : sizes)
        for (int kind = 0; kind < 4; ++kind) {
            Cohort fast = randomcohort(rng, size, kind), slow = fast;
            const int before = fast.ndf;
            SCOPED_TRACE(::testing::Message() << size << " cells, kind " << kind << ", ndf " << fast.ndf);
            double got = cspool(fast.observ, fast.expect, fast.ndf, size);
            double expected = reference::cspool(slow.observ, slow.expect, slow.ndf, size);
            EXPECT_PRED2(samebits, got, expected);
            EXPECT_EQ(fast.ndf, slow.ndf);
            for (std::size_t i = 0; i < fast.expect.size(); ++i) {
                EXPECT_PRED2(samebits, fast.expect[i], slow.expect[i]) << "cell " << i;
                EXPECT_PRED2(samebits, fast.observ[i], slow.observ[i]) << "cell " << i;
            }
            ++cohorts;
            merges += before - slow.ndf;
            nans += std::isnan(expected);
        }
    EXPECT_GT(cohorts, 400);
    EXPECT_GT(merges, 5000);  // the pooling ran long, not only its first scan
    EXPECT_GT(nans, 0);
}
