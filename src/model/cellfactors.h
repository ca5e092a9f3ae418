// The pieces the two files of the likelihood share: the sizing of work rows, the closing factors of
// a cell's probability, and the cells whose survival depends on their covariates. Private to the
// likelihood.
#pragma once

#include <vector>

#include "likelihood.h"

namespace likdetail {

inline int len(const auto& v) { return static_cast<int>(v.size()); }


// Sizes a work row once; later calls find it large enough and allocate nothing.
template <typename T>
inline void room(std::vector<T>& row, int entries) {
    if (len(row) < entries) row.resize(entries);
}

// Probability of a history of known sex s from its path product p1 and chi(l).
inline double known(const Likelihood& lik, const cellpath& cell, int s, double p1, double chi, bool dlta) {
    int f = cell.fcap;
    p1 = chi * p1;
    if (lik.model->piopt == PiOption::all) p1 = (s == 0 ? lik.estpi[f] : 1.0 - lik.estpi[f]) * p1;
    if (dlta) p1 = (cell.ufirst ? 1.0 - lik.estdlt[s][f] : lik.estdlt[s][f]) * p1;
    return p1 + 0.0;
}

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
void covariatecells(Likelihood& lik, Report& rep, bool dlta, const int lastdep[2]);

}  // namespace likdetail
