// The likelihood of the two-sex model with unknown sex: a Likelihood binds a study, its parsed
// histories and a model structure, and holds the working vector and every table an evaluation
// writes. Copies evaluate independently of each other.
#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "brantolex/sink.h"
#include "brantolex/structure.h"
#include "brantolex/study.h"
#include "histories.h"

class Split;

struct Likelihood {
    const Study* study = nullptr;      // the data
    const Histories* hist = nullptr;   // its histories, parsed
    const Structure* model = nullptr;  // PIMs, design matrix and fixed constants
    int nest = 0;                      // working parameters of the current model
    int nsig = 9;                      // the probability floor is 10^-nsig
    bool zerofloor = false;            // the floor is the smallest normal double: it binds only on cells of
                                       // probability 0 (or below any a possible history reaches)
    Link itrans = Link::logit;         // link of the evaluation (none once the variance step works on reals)
    int nfcalls = 0;                   // evaluations since the model started
    int debug = 0;                     // evaluations up to this count make the diagnostic dump (DEBUG)
    std::vector<Link> dumped;          // the link of each dump made and not yet filed with a fit's result

    std::vector<double> par;                 // working vector the real parameters are evaluated from, 1-based
    std::vector<std::vector<double>> p;      // p[c][j]: probability of cell j of the last evaluation
    std::array<std::vector<double>, 2> chi;  // chi[s][t-1]: not seen again after t (of the last cell)

    // Work tables of est, indexed by occasion t, sized once and rewritten by every evaluation.
    std::array<std::vector<double>, 2> estphi;  // survival of sex s from t to t+1 (per cell where estdep)
    std::array<std::vector<double>, 2> estp;    // capture probability of sex s at occasion t
    std::vector<double> estpi;                  // probability that an animal first caught at t is male
    std::array<std::vector<double>, 2> estdlt;  // sex-determination probability of sex s at t
    std::array<std::vector<char>, 2> estdep;    // 1: survival of sex s at t names a covariate (per cell)
    std::vector<double> estcap;   // capture factor of sex s at t for path code k, at (s*(nyrs+1)+t)*8+k
    std::vector<double> estsex;   // sexing factor, laid out as estcap
    std::vector<double> estfac;   // whole path factor (phi*capture)*sexing, laid out as estcap
    std::vector<double> estfail;  // for sex recorded per animal: a capture not sexed (1 - delta at code 9,
                                  // 1 at code 8), laid out as estcap
    std::vector<double> estcell;  // survival of real parameter v for the covariate group at hand
    std::vector<int> estmark;     // estmark[v]: the covariate group estcell[v] belongs to, 0: none
    std::vector<double> estterm;  // per-cell design terms of the cell-dependent survival rows
    std::vector<int> estrowat;    // estrowat[v]: where the terms of cell-dependent row v begin in estterm
    // Each real parameter once per call: estreal[v] is real parameter v (for cell 1 of cohort 1)
    // where estknown[v] has bit 1; bit 2: whether v depends on the cell is known, bit 4: it does.
    // Cleared at the start of every call.
    std::vector<double> estreal;
    std::vector<unsigned char> estknown;
    // The threads an evaluation spreads its cells over (split.h); none: one after another. Set only
    // while a fit evaluates one point at a time; copies evaluating side by side carry none.
    Split* split = nullptr;
};

// probfloor: the probability a cell counts as at least in the log-likelihood.
inline double probfloor(const Likelihood& lik) {
    return lik.zerofloor ? std::numeric_limits<double>::min() : std::pow(10.0, -lik.nsig);
}

// bind: ties lik to study, its parsed histories and model, and creates the cell probabilities
// (rows as long as the study's) and the two chi rows of NYRS + 1.
void bind(Likelihood& lik, const Study& study, const Histories& hist, const Structure& model);

// est: negative log-likelihood at the working vector ppar (positions 1..nest); fills par, chi and
// p, counts the call and writes the console trace lines to sink. While the count is at most
// lik.debug it makes the diagnostic dump: its console lines go to sink, and its link to dumped, for
// the report.
double est(Likelihood& lik, Sink& sink, const std::vector<double>& ppar);

// ss: real parameter of PIM value i for cell icls of cohort icoht (whose covariates a design entry
// below -100 may name), from lik.par; fixed constant fix[1 - i] for i <= 0.
double ss(const Likelihood& lik, int i, int icoht, int icls);
