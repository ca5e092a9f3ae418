// dlgama: ln Gamma(arg) by Stirling's series after shifting the argument above 7 (absolute error
// about 6e-12, so dlgama(1) is -6.06e-12 rather than 0). Arguments of 1e10 and above take the
// leading term (ln x - 1) * x only, with x at most 1e30; arguments below 1e-35, zero and negative
// ones included, are taken as 1e-35.
#include <cmath>

#include "stats.h"

double dlgama(double arg) {
    double x = arg;
    if (x >= 1e10) {
        if (x >= 1e30) x = 1e30;
        return (std::log(x) - 1.0) * x;
    }
    if (x < 1e-35) x = 1e-35;

    // Gamma(x) = Gamma(x + k) / (x (x + 1) ... (x + k - 1)): f gathers the divisor.
    double f = 1.0;
    while (x <= 7.0) {
        f = f * x;
        x = x + 1.0;
    }
    const double z = 1.0 / x / x;
    return (x - 0.5) * std::log(x) - std::log(f) - x + 0.918938533204673 +
           (((-0.000595238095238 * z + 0.000793650793651) * z - 0.002777777777778) * z + 0.083333333333333) / x;
}
