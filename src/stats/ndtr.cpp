// ndtr: the standard normal distribution function Phi(x), by the polynomial approximation 26.2.17
// of Abramowitz and Stegun with its constants rounded to 7 significant digits (error below about
// 1.5e-7; ndtr(0) is 0.50000015). Accepts every argument: for |x| beyond about 37.4 the density
// term is held at its value at x*x/2 = 700 instead of underflowing.
#include <cmath>

#include "stats.h"

double ndtr(double x) {
    const double t = 1.0 / (1.0 + 0.2316419 * std::fabs(x));
    const double e = -x * x * 0.5;
    double d;
    if (e < -700.0)
        d = 3.933442037623574e-305;
    else
        d = 0.3989423 * std::exp(e);
    const double q =
        1.0 - d * t * ((((1.330274 * t - 1.821256) * t + 1.781478) * t - 0.3565638) * t + 0.3193815);
    return x >= 0.0 ? q : 1.0 - q;
}
