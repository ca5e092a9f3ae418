// optmz2: rank-one modifications of L*D*L' factors checked against A + sig*z*z' formed directly,
// and the rank conventions: a negative update that makes A singular, the positive one that
// fills the zero pivot again, and the guard against an indefinite result.
#include <gtest/gtest.h>

#include <vector>

#include "estimate/estimate.h"

namespace {

using matrix = std::vector<std::vector<double>>;  // full, from 1

int at(int i, int j) { return i * (i - 1) / 2 + j; }

// Packed L*D*L' factors of a positive definite matrix, by the textbook recurrence.
std::vector<double> factor(const matrix& a, int n) {
    std::vector<double> f(n * (n + 1) / 2 + 1, 0.0);
    for (int j = 1; j <= n; ++j) {
        double d = a[j][j];
        for (int k = 1; k < j; ++k) d -= f[at(j, k)] * f[at(j, k)] * f[at(k, k)];
        f[at(j, j)] = d;
        for (int i = j + 1; i <= n; ++i) {
            double s = a[i][j];
            for (int k = 1; k < j; ++k) s -= f[at(i, k)] * f[at(j, k)] * f[at(k, k)];
            f[at(i, j)] = s / d;
        }
    }
    return f;
}

// L*D*L' multiplied out from packed factors.
matrix product(const std::vector<double>& f, int n) {
    matrix b(n + 1, std::vector<double>(n + 1, 0.0));
    auto l = [&](int i, int k) { return i == k ? 1.0 : (i > k ? f[at(i, k)] : 0.0); };
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            for (int k = 1; k <= n; ++k) b[i][j] += l(i, k) * f[at(k, k)] * l(j, k);
    return b;
}

matrix plus(matrix a, double sig, const std::vector<double>& z) {
    for (std::size_t i = 1; i < a.size(); ++i)
        for (std::size_t j = 1; j < a.size(); ++j) a[i][j] += sig * z[i] * z[j];
    return a;
}

void expect_matrix(const matrix& got, const matrix& want, double tol) {
    for (std::size_t i = 1; i < want.size(); ++i)
        for (std::size_t j = 1; j < want.size(); ++j) EXPECT_NEAR(got[i][j], want[i][j], tol) << i << "," << j;
}

const matrix spd = {{}, {0, 4.0, 1.0, 0.5}, {0, 1.0, 3.0, 0.2}, {0, 0.5, 0.2, 2.0}};

// Updates that keep A positive definite: small and large positive ones (the two recurrences of
// the forward sweep) and a negative one; each must give the factors of A + sig*z*z'.
TEST(optmz2, UpdatesThatKeepTheMatrixDefinite) {
    struct Case {
        double sig;
        std::vector<double> z;
    };
    for (const Case& c : {Case{0.7, {0, 1.0, -2.0, 0.5}}, Case{50.0, {0, 1.0, -2.0, 0.5}},
                          Case{-0.1, {0, 1.0, 0.5, -0.3}}, Case{-0.2, {0, 0.0, 1.0, 2.0}}}) {
        SCOPED_TRACE(c.sig);
        std::vector<double> a = factor(spd, 3), z = c.z, w(4, 0.0);
        int ir = 3;
        optmz2(a, 3, z, c.sig, w, ir, 0, 0.0);
        EXPECT_EQ(ir, 3);
        expect_matrix(product(a, 3), plus(spd, c.sig, c.z), 1e-12);
        for (int j = 1; j <= 3; ++j) EXPECT_GT(a[at(j, j)], 0.0);
    }
}

// With mk > 1 the caller hands over the solution of L*w = z, and the backward recurrence of the
// t-values is used: the result is the same matrix.
TEST(optmz2, GivenForwardSolve) {
    std::vector<double> a = factor(spd, 3), z = {0, 1.0, 0.5, -0.3}, w(4, 0.0);
    const std::vector<double> z0 = z;
    w[1] = z[1];
    w[2] = z[2] - a[at(2, 1)] * w[1];
    w[3] = z[3] - a[at(3, 1)] * w[1] - a[at(3, 2)] * w[2];
    int ir = 3;
    optmz2(a, 3, z, -0.1, w, ir, 2, 0.0);
    EXPECT_EQ(ir, 3);
    expect_matrix(product(a, 3), plus(spd, -0.1, z0), 1e-12);
}

// A negated count says the negative update makes A exactly singular: with z = A*u and
// sig = -1/(z'u), u spans the null space. One pivot drops and the count falls by one; a positive
// update with the count negated again fills that pivot and restores the count.
TEST(optmz2, SingularUpdateAndRefill) {
    const std::vector<double> u = {0, 1.0, -1.0, 2.0};
    std::vector<double> z(4, 0.0);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) z[i] += spd[i][j] * u[j];
    double ztu = z[1] * u[1] + z[2] * u[2] + z[3] * u[3];
    const std::vector<double> z0 = z;
    const matrix singular = plus(spd, -1.0 / ztu, z0);

    std::vector<double> a = factor(spd, 3), w(4, 0.0);
    int ir = -3;
    optmz2(a, 3, z, -1.0 / ztu, w, ir, 0, 0.0);
    EXPECT_EQ(ir, 2);
    EXPECT_EQ(a[at(3, 3)], 0.0);
    expect_matrix(product(a, 3), singular, 1e-12);

    std::vector<double> y = {0, 0.3, 1.0, -0.4};
    const std::vector<double> y0 = y;
    ir = -ir;  // negated, as the minimiser passes it
    optmz2(a, 3, y, 2.0, w, ir, 0, 0.0);
    EXPECT_EQ(ir, 3);
    EXPECT_GT(a[at(3, 3)], 0.0);
    expect_matrix(product(a, 3), plus(singular, 2.0, y0), 1e-12);
}

// A negative update that would make A indefinite: I - (2, 0)(2, 0)' has a pivot -3. The pivot is
// kept at eps/(4 + eps) instead, or with eps 0 set to 0 and the count lowered.
TEST(optmz2, IndefiniteGuard) {
    for (double eps : {1e-3, 0.0}) {
        std::vector<double> a = {0, 1.0, 0.0, 1.0}, z = {0, 2.0, 0.0}, w(3, 0.0);
        int ir = 2;
        optmz2(a, 2, z, -1.0, w, ir, 0, eps);
        EXPECT_DOUBLE_EQ(a[1], eps / (4.0 + eps));
        EXPECT_EQ(a[2], 0.0);
        EXPECT_EQ(a[3], 1.0);
        EXPECT_EQ(ir, eps == 0.0 ? 1 : 2);
    }
}

// One parameter: the single number itself, floored at 0 with rank 0.
TEST(optmz2, OneByOne) {
    struct Case {
        double a, sig, z, want;
        int rank;
    };
    for (const Case& c : {Case{2.0, 1.0, 3.0, 11.0, 1}, Case{2.0, -1.0, 3.0, 0.0, 0}, Case{2.0, -0.125, 4.0, 0.0, 0},
                          Case{2.0, -0.1, 3.0, 2.0 - 0.1 * 9.0, 1}}) {
        std::vector<double> a = {0, c.a}, z = {0, c.z}, w(2, 0.0);
        int ir = -1;
        optmz2(a, 1, z, c.sig, w, ir, 0, 0.0);
        EXPECT_DOUBLE_EQ(a[1], c.want);
        EXPECT_EQ(ir, c.rank);
    }
}

// Nothing changes for sig = 0, nor for a negative update of a matrix of rank 0.
TEST(optmz2, NoChange) {
    std::vector<double> a = factor(spd, 3), z = {0, 1.0, 2.0, 3.0}, w(4, 0.0);
    const std::vector<double> before = a;
    int ir = 3;
    optmz2(a, 3, z, 0.0, w, ir, 0, 0.0);
    EXPECT_EQ(a, before);
    EXPECT_EQ(ir, 3);
    std::vector<double> zero = {0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    ir = 0;
    optmz2(zero, 3, z, -1.0, w, ir, 0, 0.0);
    EXPECT_EQ(zero, (std::vector<double>(7, 0.0)));
    EXPECT_EQ(ir, 0);
}

}  // namespace
