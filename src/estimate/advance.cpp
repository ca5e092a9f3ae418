// advance: a fit moves on to its next step. The report shows each step's part in order, and the
// diagnostic dumps of the evaluations in the part of the step that made them.
#include "estimate.h"

void advance(FitResult& result, Likelihood& lik, Step step) {
    for (Link itrans : lik.dumped) result.dumps.push_back({result.reached, itrans});
    lik.dumped.clear();
    result.reached = step;
}
