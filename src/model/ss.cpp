// ss: the real parameter that PIM value i names, for cell icls of cohort icoht.
// A value i <= 0 is the fixed constant fix[1 - i], already a probability. Otherwise the linear
// predictor x of design row i (working parameter i itself with an identity design) goes through
// the link (linkreal); with no link par[i] is returned as it stands. A design entry d below -100
// is no coefficient but covariate floor(-d - 101) of the cell. Zero entries are passed over
// where that cannot change the sum (linearpredictor).
// Fatal through runerror: i above the real parameters the model has (the smaller of nreal and the
// design rows). The PIM block reader already rejects PIM values below the fixed-constant table,
// covariate codes outside -101..-120 and short design rows, so meeting one here is an internal
// error, as is a working vector shorter than the model.
#include <algorithm>
#include <cmath>
#include <string>

#include "../core/textf.h"
#include "cellfactors.h"
#include "covariate.h"
#include "likelihood.h"
#include "link.h"

namespace {

using likdetail::blocknonzero;
using likdetail::blocknotfinite;
using likdetail::design_block;

[[noreturn]] void beyond(int i, int bound) {
    runerror("S(I) IN CELL PROBABILITY WITH I>NPAR (" + std::to_string(i) + ">" + std::to_string(bound) + ")");
}

int lastindex(std::size_t size) { return static_cast<int>(size) - 1; }

// The value design entry e of row i stands for in cell icls of cohort icoht.
double entry(const Likelihood& lik, double e, int i, int icoht, int icls) {
    if (!covariate(e)) return e;
    int code = covcode(e);
    if (code < 0) internalerror("ss", textf("design entry %g of row %d names no covariate", e, i));
    const Study& study = *lik.study;
    if (icoht < 0 || icoht > lastindex(study.icov.size()) || icls < 0 || icls > lastindex(study.icov[icoht].size()))
        internalerror("ss", "covariate of row " + std::to_string(i) + " asked for cell " + std::to_string(icls) +
                                     " of cohort " + std::to_string(icoht) + ", which has no covariates");
    return study.icov[icoht][icls][code];
}

// The linear predictor of design row i for the cell: the sum from +0 over columns 1..ncols, in
// order, of coefficient times entry. An entry of 0 (either sign) with a finite coefficient adds +0
// or -0, which leaves a sum that started at +0 as it is (such a sum is never -0), so those entries
// are skipped, a block of columns at a time; a coefficient that is not finite always counts (its
// product with 0 is not a number). With finite set the caller has found every coefficient finite.
template <bool finite>
double linearpredictor(const Likelihood& lik, const std::vector<double>& row, int i, int icoht, int icls) {
    const int ncols = lik.model->ncols;
    const double* e = row.data();
    const double* b = lik.par.data();
    double x = 0.0;
    auto term = [&](int c) {
        if (e[c] != 0.0 || (!finite && !std::isfinite(b[c]))) x = x + b[c] * entry(lik, e[c], i, icoht, icls);
    };
    int c = 1;
    for (; c + design_block - 1 <= ncols; c += design_block)
        if (blocknonzero(e + c) || (!finite && blocknotfinite(b + c)))
            for (int k = c; k < c + design_block; ++k) term(k);
    for (; c <= ncols; ++c) term(c);
    return x;
}

template <bool finite>
double realparameter(const Likelihood& lik, int i, int icoht, int icls) {
    const Structure& model = *lik.model;
    int bound = model.nreal;
    if (model.nrows > 0) bound = std::min(bound, model.nrows);
    if (i > bound) beyond(i, bound);

    if (i <= 0) {
        // i is at most 0, so 1 - i >= 1; only the table's upper end can be missed.
        if (1 - i > lastindex(model.fix.size()))
            internalerror("ss", "PIM value " + std::to_string(i) + " names no fixed constant");
        return model.fix[1 - i];
    }

    double x = 0.0;
    if (lik.itrans == Link::none || model.idmat == Design::identity) {
        if (i > lastindex(lik.par.size()))
            internalerror("ss", textf("working vector holds %d entries, real parameter %d needs more",
                                           lastindex(lik.par.size()), i));
        if (lik.itrans == Link::none) return lik.par[i];
        x = lik.par[i];
    } else {
        if (i > lastindex(model.desmat.size()))
            internalerror("ss", "real parameter " + std::to_string(i) + " has no design row");
        const std::vector<double>& row = model.desmat[i];
        if (model.ncols > lastindex(row.size()) || model.ncols > lastindex(lik.par.size()))
            internalerror("ss", "design row " + std::to_string(i) + " or the working vector holds fewer than NCOLS=" +
                                         std::to_string(model.ncols) + " entries");
        x = linearpredictor<finite>(lik, row, i, icoht, icls);
    }

    return linkreal(lik.itrans, x);
}

}  // namespace

double ss(const Likelihood& lik, int i, int icoht, int icls) {
    return realparameter<false>(lik, i, icoht, icls);
}

double likdetail::ssfinite(const Likelihood& lik, int i, int icoht, int icls) {
    return realparameter<true>(lik, i, icoht, icls);
}
