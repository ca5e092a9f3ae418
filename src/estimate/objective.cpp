// objectives: the function a fit lowers and its gradients, bound to one likelihood.
#include "../model/gradient.h"
#include "minimiser.h"

Objective objectives(Likelihood& lik, Sink& sink, Team& team, bool exact) {
    Objective obj;
    obj.value = [&lik, &sink](const std::vector<double>& x) { return est(lik, sink, x); };
    if (exact)
        obj.exact = [&lik, &sink](const std::vector<double>& x, std::vector<double>& g, bool evaluated) {
            gradient(lik, sink, x, g, evaluated);
        };
    else
        obj.batch = [&team](const std::vector<double>& x, const std::vector<Move>& moves, std::vector<double>& values) {
            team.values(x, moves, values);
        };
    return obj;
}
