// cspool on the cases worked out by hand: which cell merges, into which neighbour, and when the
// pooling stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "estimate/estimate.h"
#include "support/support.h"

namespace {

// The cell vectors are laid out as cspool takes them, from element 1, while the pooled vectors
// start at 0, so pooled cell i is compared with element i + 1. Case one: 0.5 is the smallest of
// 10, 1, 0.5 and joins its left neighbour, giving 1.5 expected and 3 observed. Pooling stops
// there, though 1.5 is still small, because two cells are left.
struct Case {
    const char* what;
    std::vector<double> expect, observ;  // cells 1..; element 0 is a spare
    // Each merge takes one off, and no merge happens once this is 1.
    int ndf;
    std::vector<double> pooledexpect, pooledobserv;  // the cells left after pooling
    int pooledndf;
    // Sum of (observed - expected)^2 / expected over the cells left, leaving out those that expect
    // 0 or less. Case one: 4/10 + 2.25/1.5.
    double chisq;
};

}  // namespace

TEST(Cspool, HandWorkedCases) {
    const Case cases[] = {
        {"last cell joins its only neighbour; two cells are then left",
         {0, 10, 1, 0.5}, {0, 8, 2, 1}, 2, {10, 1.5}, {8, 3}, 1, 0.4 + 1.5},
        {"first cell joins the second; the smallest is then 5",
         {0, 1.5, 5, 5, 5}, {0, 2, 4, 6, 5}, 3, {6.5, 5, 5}, {6, 6, 5}, 2, 0.25 / 6.5 + 0.2},
        {"of equal smallest values the first merges",
         {0, 1, 5, 1}, {0, 1, 2, 3}, 2, {6, 1}, {3, 3}, 1, 9.0 / 6 + 4.0},
        {"an interior cell with equal neighbours joins the left one",
         {0, 3, 1, 3, 4}, {0, 1, 2, 3, 4}, 3, {4, 3, 4}, {3, 3, 4}, 2, 0.25},
        {"an interior cell joins the neighbour with the smaller expected value",
         {0, 3, 1, 2, 4}, {0, 1, 2, 3, 4}, 3, {3, 3, 4}, {1, 5, 4}, 2, 4.0 / 3 + 4.0 / 3},
        {"merges cascade until two cells are left",
         {0, 0.5, 0.5, 0.5, 10}, {0, 1, 1, 1, 10}, 3, {1.5, 10}, {3, 10}, 1, 1.5},
        {"two cells are never pooled", {0, 0.5, 0.5}, {0, 1, 0}, 1, {0.5, 0.5}, {1, 0}, 1, 1.0},
        {"one degree of freedom stops the pooling", {0, 0.5, 5, 5}, {0, 1, 5, 5}, 1, {0.5, 5, 5}, {1, 5, 5}, 1, 0.5},
        {"1.9999 is not below 1.9999", {0, 1.9999, 5, 5}, {0, 2, 5, 5}, 2, {1.9999, 5, 5}, {2, 5, 5}, 2,
         0.0001 * 0.0001 / 1.9999},
        {"1.99989 is", {0, 1.99989, 5, 5}, {0, 2, 5, 5}, 2, {6.99989, 5}, {7, 5}, 1, 0.00011 * 0.00011 / 6.99989},
        {"cells expecting 0 or less add nothing", {0, 0, 5}, {0, 3, 5}, 1, {0, 5}, {3, 5}, 1, 0.0},
    };
    Bench b;
    for (const Case& c : cases) {
        // cspool pools in place and lowers ndf through its argument, so each case works on copies.
        std::vector<double> expect = c.expect, observ = c.observ;
        int ndf = c.ndf;
        const int ncell = static_cast<int>(c.expect.size()) - 1;
        double chisq = cspool(observ, expect, ndf, ncell);
        EXPECT_NEAR(chisq, c.chisq, 1e-12) << c.what;
        EXPECT_EQ(ndf, c.pooledndf) << c.what;
        // Only the cells that survive are checked here; what the merges leave behind them is not.
        for (std::size_t i = 0; i < c.pooledexpect.size(); ++i) {
            EXPECT_NEAR(expect[i + 1], c.pooledexpect[i], 1e-12) << c.what << " cell " << i + 1;
            EXPECT_EQ(observ[i + 1], c.pooledobserv[i]) << c.what << " cell " << i + 1;
        }
    }
}

// Cells the vectors do not hold are a fault of the caller: an internal error naming cspool.
TEST(Cspool, NoCellsAndShortVectors) {
    Bench b;
    std::vector<double> one = {0}, other = {0};
    int ndf = 0;
    // With ncell 0 the spare element is enough: the sum is empty and ndf stays as it was.
    EXPECT_EQ(cspool(one, other, ndf, 0), 0.0);
    EXPECT_EQ(ndf, 0);
    EXPECT_TRUE(fails<InternalError>(b, [&] { cspool(one, other, ndf, 2); }));
    EXPECT_NE(b.err().find("INTERNAL ERROR in cspool"), std::string::npos) << b.err();
}
