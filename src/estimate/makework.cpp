// makework: the work vectors of a fit, sized for the model's rows and columns, from the starting
// values given.
#include <algorithm>

#include "minimiser.h"

void makework(const Structure& model, const std::vector<double>& start, Likelihood& lik, Work& work) {
    work.mpar = std::max(model.nrows, model.ncols);
    const std::size_t m = static_cast<std::size_t>(std::max(work.mpar, 0)) + 1;
    lik.par.assign(m, 0.5);
    work.ppar.assign(m, 0.5);
    for (std::size_t i = 1; i < m && i < start.size(); ++i) work.ppar[i] = start[i];
    work.g.assign(m, 0.0);
    work.h.assign(m * (m + 1) / 2 + 1, 0.0);
    work.w.assign(std::max<std::size_t>(3 * m, 4), 0.0);  // w(1..3) hold the run statistics
}
