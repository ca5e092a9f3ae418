// matinv: the inverse of a symmetric positive-definite matrix in packed storage, in place, by a
// Cholesky factorisation A = L*L', inversion of L and the product of the inverted factor with its
// transpose. The factor keeps 1/L(i,i) on the diagonal, so later steps only multiply.
// Bad input: a job other than 1 gives 129 and leaves a untouched; a pivot that does not raise
// its diagonal element by x/(16n) gives 130 and leaves a as the factorisation stood; the caller
// warns of them. A vector too short for order n is an internal error.
#include <cmath>
#include <cstdio>
#include <string>

#include "../core/packed.h"
#include "information.h"

namespace {

inline std::size_t pos(int i, int j) { return packed(i, j); }

}  // namespace

std::string matinvwarning(int ier) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "*** ERROR MESSAGE IER=%d FROM ROUTINE matinv\n", ier);
    return msg;
}

int matinv(std::vector<double>& a, int ijob, int n) {
    if (ijob != 1) return 129;
    if (n >= 1 && a.size() <= pos(n, n))
        internalerror("matinv", "packed matrix of order " + std::to_string(n) + " has only " +
                                         std::to_string(a.empty() ? 0 : a.size() - 1) + " elements");

    const double rn = (1.0 / n) / 16.0;

    // Factorisation, row by row in storage order.
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= i; ++j) {
            double x = a[pos(i, j)];
            for (int k = 1; k <= j - 1; ++k) x = x - a[pos(i, k)] * a[pos(j, k)];
            if (j < i) {
                a[pos(i, j)] = x * a[pos(j, j)];
            } else {
                // No absolute threshold: the pivot must still show when added, scaled, to the
                // diagonal element it came from.
                const double q = a[pos(i, i)] + x * rn;
                if (!(a[pos(i, i)] < q)) return 130;
                a[pos(i, i)] = 1.0 / std::sqrt(x);
            }
        }
    }

    // Inverse M of the factor, column by column; the diagonal already holds 1/L(i,i).
    for (int i = 1; i <= n - 1; ++i) {
        for (int j = i + 1; j <= n; ++j) {
            double sum = 0.0;
            for (int l = i; l <= j - 1; ++l) sum = sum + a[pos(l, i)] * a[pos(j, l)];
            a[pos(j, i)] = -a[pos(j, j)] * sum;
        }
    }

    // A^-1 = M' * M; each entry read here is still M when it is read.
    for (int i = 1; i <= n; ++i) {
        for (int j = i; j <= n; ++j) {
            double sum = 0.0;
            for (int l = j; l <= n; ++l) sum = sum + a[pos(l, i)] * a[pos(l, j)];
            a[pos(j, i)] = sum;
        }
    }
    return 0;
}
