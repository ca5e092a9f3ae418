// vcdlta: delta-method variances of the real parameters of a design-matrix model.
// V_real = G * V_beta * G', G the Jacobian of the reals in the betas by forward differences of
// step 1e-6; then the table of real parameters with symmetric 95% limits (not clamped to [0, 1])
// and their variance-covariance matrix, for the report (which shows the matrix with the
// correlations above the diagonal, unless NOV).
// The fractional-part link is applied as the model applies it, frac(|x|), in the Jacobian and in
// the table. A variance that is not positive leaves its correlations as covariances; a negative
// one prints a not-a-number standard error. Fatal through runerror: a table that cannot be
// allocated. Vectors or a design matrix smaller than the model, or a covariate code outside
// -101..-120 (the PIM block reader rejects it), are internal errors.
// dm: the design entry of real parameter i and beta j, a covariate code reading covariate
// floor(-v - 101) of cohort 0, cell 0, which no data line fills (so it counts as 0).
#include <algorithm>
#include <cmath>
#include <string>

#include "../core/alloc.h"
#include "../core/limits.h"
#include "../core/packed.h"
#include "../core/textf.h"
#include "../model/covariate.h"
#include "../model/link.h"
#include "../model/makestructure.h"
#include "../model/pim.h"
#include "variance.h"

namespace {

using matrix = std::vector<std::vector<double>>;

const char* label(const Structure& model, int i) {
    return i >= 0 && i < static_cast<int>(model.slabel.size()) ? model.slabel[i].c_str() : "";
}

// A square work matrix of order size, rows and columns from 1.
matrix create(int size, const std::string& name) {
    matrix table;
    allocate(name + "\n", [&] { table.resize(size + 1); });
    for (std::vector<double>& row : table) {
        allocate(name + "()", [&] { row.assign(size + 1, 0.0); });
    }
    return table;
}

}  // namespace

double dm(const Likelihood& lik, int i, int j) {
    const Structure& model = *lik.model;
    if (i < 0 || i >= static_cast<int>(model.desmat.size()) || j < 0 || j >= static_cast<int>(model.desmat[i].size()))
        internalerror("dm", "design matrix has no entry for row " + std::to_string(i) + ", column " +
                                     std::to_string(j));
    double v = model.desmat[i][j];
    if (!covariate(v)) return v;
    int code = covcode(v);
    if (code < 0) internalerror("dm", textf("design entry %g of row %d names no covariate", v, i));
    const Study& study = *lik.study;
    if (study.icov.empty() || study.icov[0].empty()) return 0.0;
    return study.icov[0][0][code];
}

void vcdlta(const FitOptions& opt, const Likelihood& lik, const std::vector<double>& h, std::vector<double>& ppar,
            FitResult& result) {
    const Structure& model = *lik.model;
    const Link itran1 = opt.itrans;
    int nrows = model.nrows, ncols = model.ncols, nest = lik.nest;
    if (h.size() <= packed(nest, nest) || static_cast<int>(ppar.size()) <= ncols)
        internalerror("vcdlta", "the betas or their matrix hold fewer than the " +
                                         std::to_string(std::max(nest, ncols)) + " parameters of the model");
    int mpar = std::max({nrows, ncols, nest});

    matrix vcmat = create(mpar, "vcmat");
    matrix grad = create(mpar, "grad");

    for (int i = 1; i <= nest; ++i)
        for (int j = 1; j <= i; ++j) vcmat[i][j] = vcmat[j][i] = h[packed(i, j)];

    // Forward differences; the unperturbed predictor takes the stored step's share back out.
    for (int i = 1; i <= nrows; ++i)
        for (int j = 1; j <= ncols; ++j) {
            double parval = ppar[j];
            ppar[j] = parval + 1e-6;
            double sm = 0.0;
            for (int k = 1; k <= ncols; ++k) sm = sm + dm(lik, i, k) * ppar[k];
            double sm2 = sm + dm(lik, i, j) * (parval - ppar[j]);
            sm = linkjacobian(itran1, sm);
            sm2 = linkjacobian(itran1, sm2);
            grad[i][j] = (sm2 - sm) / (parval - ppar[j]);
            ppar[j] = parval;
        }

    matrix tmp = create(mpar, "tmp");
    for (int i = 1; i <= nrows; ++i)
        for (int j = 1; j <= ncols; ++j) {
            double sum = 0.0;
            for (int k = 1; k <= ncols; ++k) sum = sum + grad[i][k] * vcmat[k][j];
            tmp[i][j] = sum;
        }
    for (int i = 1; i <= nrows; ++i)
        for (int j = 1; j <= nrows; ++j) {
            double sum = 0.0;
            for (int k = 1; k <= ncols; ++k) sum = sum + tmp[i][k] * grad[j][k];
            vcmat[i][j] = sum;
        }
    result.vcreal.assign(nrows + 1, std::vector<double>(nrows + 1, 0.0));
    for (int i = 1; i <= nrows; ++i)
        for (int j = 1; j <= nrows; ++j) result.vcreal[i][j] = vcmat[i][j];

    for (int i = 1; i <= nrows; ++i) {
        double separ = std::sqrt(vcmat[i][i]);
        double x = 0.0;
        for (int k = 1; k <= ncols; ++k) x = x + dm(lik, i, k) * ppar[k];
        double xphi = linktable(itran1, x);
        double lci = xphi - 1.96 * separ;
        double uci = xphi + 1.96 * separ;
        result.reals.push_back({i, label(model, i), xphi, separ, lci, uci, pimcells(model, lik.study->nyrs, i), {}});
        result.reals.back().design = realdesign(model, *lik.study, i);
    }
}
