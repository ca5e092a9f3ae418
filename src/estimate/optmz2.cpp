// optmz2: rank-one modification of factors. a holds L*D*L' packed (L unit lower triangular at the
// positions of its elements, D on the diagonal); it is replaced by the factors of A + sig*z*z',
// by the composite t-method of Fletcher and Powell (1974). z(1..n) is destroyed and w(1..n) is
// scratch, or with mk not 0 holds on entry the solution of L*w = z. irx is the count of nonzero
// pivots; a negative count on entry says that a negative update makes A exactly singular (it
// drops one pivot) or that a positive one may fill a zero pivot (it takes that pivot). A negative
// update that would make A indefinite keeps the small pivot eps/sig instead, or with eps 0 a
// zero one. Nothing is checked: a holds n(n+1)/2 positions and z, w n, all from 1.
#include "../core/packed.h"
#include "minimiser.h"

namespace {

std::size_t at(int i, int j) { return packed(i, j); }

}  // namespace

void optmz2(std::vector<double>& a, int n, std::vector<double>& z, double sig, std::vector<double>& w, int& irx,
            int mk, double eps) {
    int ir = irx;
    if (n <= 1) {
        a[1] = a[1] + sig * z[1] * z[1];
        ir = 1;
        if (a[1] <= 0.0) {
            a[1] = 0.0;
            ir = 0;
        }
        irx = ir;
        return;
    }

    // Choose between the backward recurrence of the t-values (a negative update that loses
    // definiteness, or one with L*w = z given) and the plain forward one.
    bool backward = false;
    double ti = 0.0;
    if (!(sig > 0.0)) {
        if (sig == 0.0 || ir == 0) {
            irx = ir < 0 ? -ir : ir;
            return;
        }
        ti = 1.0 / sig;
        if (mk == 0) {
            for (int j = 1; j <= n; ++j) w[j] = z[j];
            for (int j = 1; j <= n; ++j) {
                double v = w[j];
                double d = a[at(j, j)];
                if (d <= 0.0) {
                    w[j] = 0.0;
                    continue;
                }
                ti = ti + v * v / d;
                for (int i = j + 1; i <= n; ++i) w[i] = w[i] - a[at(i, j)] * v;
            }
        } else {
            for (int j = 1; j <= n; ++j) {
                double d = a[at(j, j)];
                if (d != 0.0) ti = ti + w[j] * w[j] / d;
            }
        }
        if (ir <= 0) {
            ti = 0.0;
            ir = -ir - 1;
            backward = true;
        } else if (ti > 0.0) {
            ti = eps / sig;
            if (eps == 0.0) ir = ir - 1;
            backward = true;
        } else {
            backward = mk > 1;
        }
    }

    int mm = 0;
    double tim = 0.0;
    if (backward) {
        tim = ti;
        for (int i = n; i >= 1; --i) {
            double d = a[at(i, i)];
            if (d != 0.0) tim = ti - w[i] * w[i] / d;
            w[i] = ti;
            ti = tim;
        }
        mm = 1;
    } else {
        mm = 0;
        tim = 1.0 / sig;
    }

    for (int j = 1; j <= n; ++j) {
        double v = z[j];
        double& d = a[at(j, j)];
        if (d > 0.0) {
            double al = v / d;
            ti = mm == 1 ? w[j] : tim + v * al;
            double r = ti / tim;
            d = d * r;
            if (r == 0.0 || j == n) break;
            double b = al / ti;
            if (r > 4.0) {
                double gm = tim / ti;
                for (int i = j + 1; i <= n; ++i) {
                    double y = a[at(i, j)];
                    a[at(i, j)] = b * z[i] + y * gm;
                    z[i] = z[i] - v * y;
                }
            } else {
                for (int i = j + 1; i <= n; ++i) {
                    z[i] = z[i] - a[at(i, j)] * v;
                    a[at(i, j)] = a[at(i, j)] + b * z[i];
                }
            }
            tim = ti;
        } else {
            // A null direction: a positive update with a negated count fills it and is done.
            if (ir <= 0 && sig >= 0.0 && v != 0.0) {
                ir = 1 - ir;
                d = v * v / tim;
                for (int i = j + 1; i <= n; ++i) a[at(i, j)] = z[i] / v;
                irx = ir;
                return;
            }
            ti = tim;
        }
    }
    irx = ir < 0 ? -ir : ir;
}
