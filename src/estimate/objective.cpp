// objectives: the function a fit lowers and its gradients, bound to one likelihood.
#include "../model/gradient.h"
#include "estimate.h"

Objective objectives(Likelihood& lik, Report& rep, Team& team, bool exact) {
    Objective obj;
    obj.value = [&lik, &rep](const std::vector<double>& x) { return est(lik, rep, x); };
    if (exact)
        obj.exact = [&lik, &rep](const std::vector<double>& x, std::vector<double>& g, bool evaluated) {
            gradient(lik, rep, x, g, evaluated);
        };
    else
        obj.batch = [&team](const std::vector<double>& x, const std::vector<Move>& moves, std::vector<double>& values) {
            team.values(x, moves, values);
        };
    return obj;
}
