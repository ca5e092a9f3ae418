// refit: the minimiser from a starting point on a copy of a fit's likelihood, with no console: the
// refits of multiple starts and of the bootstrap. A refit whose evaluation fails (a fatal error of
// the likelihood) comes back with a function value that is not a number. Refits take the exact
// gradient, and under the current defaults Newton steps first where the model has an exact Hessian.
#include <algorithm>
#include <cmath>

#include "../core/packed.h"
#include "minimiser.h"
#include "newton.h"

Refit refit(const Likelihood& lik, const FitOptions& opt, const std::vector<double>& start) {
    Refit r;
    Likelihood copy = lik;
    copy.nfcalls = 0;
    copy.itrans = opt.itrans;  // after the variance step an identity fit's likelihood works on reals
    copy.nsig = opt.nsig;
    copy.debug = 0;
    copy.dumped.clear();
    NullSink quiet;
    const int n = copy.nest;
    const std::size_t m = static_cast<std::size_t>(std::max(n, 1)) + 1;
    r.x.assign(std::max(start.size(), m), 0.0);
    std::copy(start.begin(), start.end(), r.x.begin());
    r.g.assign(m, 0.0);
    r.h.assign(packedsize(std::max(n, 1)), 0.0);
    r.w.assign(std::max<std::size_t>(3 * m, 4), 0.0);
    try {
        // Refits run side by side already, and take the exact gradient, whatever the fit took.
        Team team(copy, quiet, 1);
        Objective obj = objectives(copy, quiet, team, true);
        r.ieropt = minimise(obj, copy, opt, r.x, r.h, r.g, &r.fval, r.w);
    } catch (const FatalError&) {
        r.fval = NAN;
    }
    return r;
}
