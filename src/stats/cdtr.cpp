// cdtr: lower-tail chi-square probability P(X <= chisq) for idf degrees of freedom. Series 6.5.29
// of Abramowitz and Stegun for the regularised incomplete gamma function up to 60 df and chisq 100,
// Fisher's normal approximation ndtr(sqrt(2 chisq) - sqrt(2 idf - 1)) above.
// Bad input: a negative chisq or idf sets ier to -1 and returns -1e25 (0 df with chisq >= 0 gives
// 0.0); a computed probability outside [0, 1], which rounding can give near 0 or 1, sets ier to 1
// and returns 1e25.
#include <cmath>
#include <numbers>

#include "stats.h"

namespace {

// k! for k = 0..30: Gamma(idf/2 + 1) for even idf up to 60.
constexpr double fact[31] = {
    1.0,
    1.0,
    2.0,
    6.0,
    24.0,
    120.0,
    720.0,
    5040.0,
    40320.0,
    362880.0,
    3628800.0,
    39916800.0,
    479001600.0,
    6227020800.0,
    87178291200.0,
    1307674368000.0,
    20922789888000.0,
    355687428096000.0,
    6402373705728000.0,
    121645100408832000.0,
    2432902008176640000.0,
    51090942171709440000.0,
    1124000727777607680000.0,
    25852016738884976640000.0,
    620448401733239439360000.0,
    15511210043330985984000000.0,
    403291461126605635584000000.0,
    10888869450418352160768000000.0,
    304888344611713860501504000000.0,
    8841761993739701954543616000000.0,
    265252859812191058636308480000000.0,
};

}  // namespace

double cdtr(double chisq, int idf, int& ier) {
    ier = 0;
    double result = 0.0;
    if (chisq < 0.0 || idf < 0) {
        ier = -1;
        result = -1e25;
    }
    if (idf <= 0) return result;
    if (chisq + 100.0 == 100.0) return result;
    // A negative chisq with positive df has no probability; stop before its root or logarithm.
    if (ier == -1) return result;

    if (idf > 60 || chisq > 100.0) {
        result = ndtr(std::sqrt(2.0 * chisq) - std::sqrt(2.0 * idf - 1.0));
    } else {
        const double p = (idf - 2) * 0.5;
        const double x = chisq * 0.5;
        double s = 1.0;
        double term = 1.0;
        for (int n = 1; n <= 100; ++n) {
            term = term * x / (p + 1.0 + n);
            s = s + term;
            if (std::fabs(term) < 1e-6) break;
        }

        double g;
        if (idf % 2 == 0) {
            g = fact[idf / 2];
        } else {
            g = 1.0;
            for (int i = 1; i <= idf; i += 2) g = g * (i * 0.5);
            g = g * std::sqrt(std::numbers::pi);
        }

        const double L = (p + 1.0) * std::log(x) - x + std::log(s / g);
        if (!(L <= 88.0))
            result = 1.0;
        else if (L > -88.0)
            result = std::exp(L);
        else
            result = 0.0;
    }

    if (result < 0.0 || result > 1.0) {
        ier = 1;
        result = 1e25;
    }
    return result;
}
