// logitlimits: 95% limits on the logit scale, back on the probability scale.
#include <cmath>

#include "export.h"

bool logitlimits(double estimate, double se, double& lower, double& upper) {
    if (!(estimate > 0.0 && estimate < 1.0) || !std::isfinite(se)) return false;
    const double x = std::log(estimate / (1.0 - estimate));
    const double half = 1.96 * se / (estimate * (1.0 - estimate));
    lower = 1.0 / (1.0 + std::exp(-(x - half)));
    upper = 1.0 / (1.0 + std::exp(-(x + half)));
    return true;
}
