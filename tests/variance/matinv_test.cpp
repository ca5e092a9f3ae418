// Inversion of packed symmetric matrices: known inverses, the pivot test and the result codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "support/support.h"
#include "variance/variance.h"

namespace {

// matinv, its result warned of as the variance step warns of it.
int inverse(Report& rep, std::vector<double>& a, int ijob, int n) {
    const int ier = matinv(a, ijob, n);
    if (ier != 0) runwarn(rep, matinvwarning(ier));
    return ier;
}

}  // namespace

namespace {

// Unpacked element (i, j) of a packed symmetric matrix, either triangle.
double at(const std::vector<double>& a, int i, int j) {
    if (j > i) std::swap(i, j);
    return a[i * (i - 1) / 2 + j];
}

const char* warn130 = " *** WARNING: *** ERROR MESSAGE IER=130 FROM ROUTINE matinv\n\n";
const char* warn129 = " *** WARNING: *** ERROR MESSAGE IER=129 FROM ROUTINE matinv\n\n";

}  // namespace

TEST(Matinv, InvertsMatricesWithKnownInverses) {
    struct Case {
        const char* what;
        int n;
        std::vector<double> a;         // packed, element 0 unused
        std::vector<double> inverse;   // packed
        double tol;                    // relative to the largest entry of the inverse
    } cases[] = {
        {"order 1", 1, {0, 4}, {0, 0.25}, 0},
        {"order 1, not a square", 1, {0, 3}, {0, 1.0 / 3.0}, 1e-15},
        {"(4, 2, 3)", 2, {0, 4, 2, 3}, {0, 3.0 / 8, -1.0 / 4, 1.0 / 2}, 1e-15},
        {"diagonal", 3, {0, 2, 0, 4, 0, 0, 0.5}, {0, 0.5, 0, 0.25, 0, 0, 2}, 1e-15},
        // Second differences: the inverse is (1/4)[3 2 1; 2 4 2; 1 2 3].
        {"tridiagonal (-1, 2, -1)", 3, {0, 2, -1, 2, 0, -1, 2}, {0, 0.75, 0.5, 1, 0.25, 0.5, 0.75}, 1e-15},
        // Hilbert matrix of order 4, whose inverse has integer entries.
        {"Hilbert 4", 4,
         {0, 1, 1.0 / 2, 1.0 / 3, 1.0 / 3, 1.0 / 4, 1.0 / 5, 1.0 / 4, 1.0 / 5, 1.0 / 6, 1.0 / 7},
         {0, 16, -120, 1200, 240, -2700, 6480, -140, 1680, -4200, 2800}, 1e-11},
    };
    for (Case& c : cases) {
        Bench b;
        ASSERT_EQ(inverse(b.st.rep, c.a, 1, c.n), 0) << c.what;
        double scale = 0;
        for (double v : c.inverse) scale = std::max(scale, std::fabs(v));
        for (std::size_t k = 1; k < c.inverse.size(); ++k)
            EXPECT_NEAR(c.a[k], c.inverse[k], c.tol * scale) << c.what << " position " << k;
        EXPECT_EQ(b.report(), "") << c.what;
    }
}

TEST(Matinv, ProductWithTheOriginalIsTheIdentity) {
    // A = L*L' + I for a fixed lower-triangular L of order 7 with entries in -1..1.
    const int n = 7;
    double L[n + 1][n + 1] = {};
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) L[i][j] = std::sin(3.0 * i + 1.7 * j);
    std::vector<double> a(n * (n + 1) / 2 + 1, 0.0);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            double s = (i == j) ? 1.0 : 0.0;
            for (int k = 1; k <= j; ++k) s += L[i][k] * L[j][k];
            a[i * (i - 1) / 2 + j] = s;
        }
    const std::vector<double> original = a;
    Bench b;
    ASSERT_EQ(inverse(b.st.rep, a, 1, n), 0);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            double s = 0;
            for (int k = 1; k <= n; ++k) s += at(original, i, k) * at(a, k, j);
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
        }
}

TEST(Matinv, RejectsPivotsThatAreNotPositive) {
    struct Case {
        const char* what;
        int n;
        std::vector<double> a;
        std::vector<double> after;  // the array as the factorisation left it
    } cases[] = {
        {"order 1, zero", 1, {0, 0}, {0, 0}},
        {"order 1, negative", 1, {0, -2}, {0, -2}},
        {"singular (1, 1, 1)", 2, {0, 1, 1, 1}, {0, 1, 1, 1}},
        // A = L*L' with L = [2 0 0; 1 2 0; 3 1 0]: rows 1 and 2 hold the factor with reciprocal
        // diagonals, row 3 its off-diagonal factor entries and the untouched diagonal.
        {"singular at the third pivot", 3, {0, 4, 2, 5, 6, 5, 10}, {0, 0.5, 1, 0.5, 3, 1, 10}},
        {"indefinite", 2, {0, 1, 2, 1}, {0, 1, 2, 1}},
    };
    for (Case& c : cases) {
        Bench b;
        EXPECT_EQ(inverse(b.st.rep, c.a, 1, c.n), 130) << c.what;
        EXPECT_EQ(c.a, c.after) << c.what;
        EXPECT_EQ(b.report(), warn130) << c.what;
    }
}

TEST(Matinv, PivotMustShowAgainstItsDiagonalElement) {
    // [1 1; 1 1+e] has second pivot e. It passes only when e/(16n) changes 1+e in double precision.
    struct Case {
        double e;
        int n;  // the 2x2 block is padded with an identity block up to order n
        int ier;
    } cases[] = {
        {1e-15, 2, 130},
        {1e-14, 2, 0},
        // About 5e-15/32 is above half an ulp of 1 + e, 5e-15/64 below: the bar rises with n.
        {5e-15, 2, 0},
        {5e-15, 4, 130},
    };
    for (const Case& c : cases) {
        std::vector<double> a(c.n * (c.n + 1) / 2 + 1, 0.0);
        a[1] = 1;
        a[2] = 1;
        a[3] = 1 + c.e;
        for (int i = 3; i <= c.n; ++i) a[i * (i + 1) / 2] = 1;
        Bench b;
        EXPECT_EQ(inverse(b.st.rep, a, 1, c.n), c.ier) << c.e << " n=" << c.n;
        if (c.ier == 0) {
            // Inverse of [1 1; 1 1+d] is [1+d -1; -1 1]/d, with d the stored difference.
            const double d = (1 + c.e) - 1;
            EXPECT_NEAR(a[1], (1 + d) / d, 1e-12 * (1 + d) / d);
            EXPECT_NEAR(a[2], -1 / d, 1e-12 / d);
            EXPECT_NEAR(a[3], 1 / d, 1e-12 / d);
        }
    }
}

TEST(Matinv, BuildsOnlyTheInversionJob) {
    for (int ijob : {0, 2, 3, 4, -1}) {
        std::vector<double> a = {0, 4, 2, 3};
        Bench b;
        EXPECT_EQ(inverse(b.st.rep, a, ijob, 2), 129) << ijob;
        EXPECT_EQ(a, (std::vector<double>{0, 4, 2, 3})) << ijob;
        EXPECT_EQ(b.report(), warn129) << ijob;
    }
}

TEST(Matinv, VectorTooShortForTheOrderIsAnInternalError) {
    std::vector<double> a = {0, 4, 2, 3};
    Bench b;
    EXPECT_TRUE(fails<InternalError>(b, [&] { inverse(b.st.rep, a, 1, 3); }));
    EXPECT_NE(b.err().find("\n *** INTERNAL ERROR in matinv: "), std::string::npos) << b.err();
}
