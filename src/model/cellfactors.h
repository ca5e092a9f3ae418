// The pieces the two files of the likelihood share: the sizing of work rows, the closing factors of
// a cell's probability, and the cells whose survival depends on their covariates. Private to the
// likelihood.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "likelihood.h"

namespace likdetail {

inline int len(const auto& v) { return static_cast<int>(v.size()); }

// What a pass over an evaluation's cells reads: the likelihood, what it is bound to, and the
// sexing options of its model (after: a capture after the sex is known is a sexing trial, as
// under every sexing model but DELTA2).
struct Bound {
    explicit Bound(Likelihood& l)
        : lik(l), study(*l.study), model(*l.model), hist(*l.hist), years(l.study->nyrs),
          stride((l.study->nyrs + 1) * path_codes), dlta(l.model->dltaopt != DeltaOption::none),
          after(dlta && l.model->dltaopt != DeltaOption::delta2) {}

    Likelihood& lik;
    const Study& study;
    const Structure& model;
    const Histories& hist;
    const int years, stride;  // stride: the entries of one sex in est's path factor tables
    const bool dlta, after;
};


// Sizes a work row once; later calls find it large enough and allocate nothing.
template <typename T>
inline void room(std::vector<T>& row, int entries) {
    if (len(row) < entries) row.resize(entries);
}

// Design rows are read a block of columns at a time: most entries of a large design are 0, and a
// block of zeros whose coefficients are all finite adds nothing to a linear predictor (see
// linearpredictor in ss.cpp). design_block columns are tested at once, without a branch.
constexpr int design_block = 8;

// Whether block e[0..design_block-1] of a design row holds an entry that is not 0 (either sign).
inline bool blocknonzero(const double* e) {
    std::uint64_t any = 0;
    for (int k = 0; k < design_block; ++k) any |= std::bit_cast<std::uint64_t>(e[k]);
    return (any << 1) != 0;  // without the sign, either zero is all zero bits
}

// Whether block b[0..design_block-1] of coefficients holds one that is not finite.
inline bool blocknotfinite(const double* b) {
    constexpr std::uint64_t exponent = 0x7ff0000000000000ULL, unit = 0x0010000000000000ULL;
    std::uint64_t any = 0;
    // An exponent of all ones, and only that, carries into the sign bit.
    for (int k = 0; k < design_block; ++k) any |= (std::bit_cast<std::uint64_t>(b[k]) & exponent) + unit;
    return (any >> 63) != 0;
}

// ssfinite: ss (see likelihood.h) when the caller knows that par[1..ncols] are all finite numbers.
double ssfinite(const Likelihood& lik, int i, int icoht, int icls);

// Probability of a history of known sex s from its path product p1 and chi(l).
inline double known(const Likelihood& lik, const cellpath& cell, int s, double p1, double chi, bool dlta) {
    int f = cell.fcap;
    p1 = chi * p1;
    if (lik.model->piopt == PiOption::all) p1 = (s == 0 ? lik.estpi[f] : 1.0 - lik.estpi[f]) * p1;
    if (dlta) p1 = (cell.ufirst ? 1.0 - lik.estdlt[s][f] : lik.estdlt[s][f]) * p1;
    return p1 + 0.0;
}

// Probability of a history of known sex s recorded per animal, under a sexing model, from its path
// product p1 (capture factors only), chi(l) and q, the chance that none of its captures was sexed:
// sexed at one capture or more is 1 - q.
inline double sexedanimal(const Likelihood& lik, const cellpath& cell, int s, double p1, double chi, double q) {
    int f = cell.fcap;
    p1 = chi * p1;
    if (lik.model->piopt == PiOption::all) p1 = (s == 0 ? lik.estpi[f] : 1.0 - lik.estpi[f]) * p1;
    p1 = (1.0 - q) * p1;
    return p1 + 0.0;
}

// chi(l) of a cell as its closing factor: 1 for animals not released after their last capture.
inline double closing(const cellpath& cell, double chi) { return cell.lost ? 1.0 : chi; }

// Probability of a history never sexed from its two path products and chi(l) of each sex.
inline double mixture(const Likelihood& lik, int f, double p1, double p2, double chi0, double chi1, bool dlta) {
    double pi = lik.estpi[f];
    if (dlta) {
        p1 = p1 * ((1.0 - lik.estdlt[0][f]) * (pi * chi0));
        p2 = p2 * ((1.0 - lik.estdlt[1][f]) * ((1.0 - pi) * chi1));
    } else {
        p1 = p1 * (pi * chi0);
        p2 = p2 * ((1.0 - pi) * chi1);
    }
    return p1 + p2;
}

// covariatecells: the probabilities of every history cell when the survival of sex g up to
// occasion lastdep[g] depends on the cell's covariates; leaves chi as the last cell leaves it.
void covariatecells(Likelihood& lik, bool dlta, const int lastdep[2]);

// layoutcells: the probabilities of every history cell of a model built from design data
// (Structure::layout), each cell evaluated on its own.
void layoutcells(Likelihood& lik);

// cellweights: the derivatives of the negative log-likelihood terms of cohort c with respect to its
// cells' unnormalised probabilities raw (1..cells-1), into w (a probability floored at eps has
// none of its own).
void cellweights(const Likelihood& lik, int c, bool dlta, const std::vector<double>& raw, std::vector<double>& w);

// layoutgradient: the derivatives of the negative log-likelihood of a model built from design data
// with respect to the working parameters 1..nest into grad (sized by the caller, added to), at the
// working vector of the last evaluation, whose tables it reads.
void layoutgradient(const Likelihood& lik, std::vector<double>& grad);

}  // namespace likdetail
