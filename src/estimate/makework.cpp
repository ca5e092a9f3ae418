// makework: the work vectors of a fit, sized for the model's rows and columns.
#include <algorithm>

#include "estimate.h"

void makework(Report& rep, const Structure& model, Likelihood& lik, Work& work) {
    work.mpar = std::max(model.nrows, model.ncols);
    const std::size_t m = static_cast<std::size_t>(std::max(work.mpar, 0)) + 1;
    lik.par.assign(m, 0.5);
    work.ppar.assign(m, 0.5);
    work.g.assign(m, 0.0);
    work.h.assign(m * (m + 1) / 2 + 1, 0.0);
    work.w.assign(std::max<std::size_t>(3 * m, 4), 0.0);  // w(1..3) hold the run statistics
    work.made = true;
    rep.tmem += static_cast<long>(8 * (9 * m + m * (m + 1) / 2));
}
