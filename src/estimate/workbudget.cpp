// workbudget: the work a model asks for, against what the run's input allows. Work is counted in
// cell-occasions evaluated (one cell of the study at one occasion in one evaluation of the
// likelihood, about half a nanosecond) and in the operations of the matrix steps:
// - the variance step: the expected information takes K evaluations and K^2/2 sums over the
//   cells; the observed information 2K^2 + 3K evaluations, or 2K exact gradients (about 4
//   evaluations each) with GRADIENT=EXACT; its inversion and eigenvalues about 2K^3 operations;
// - each refit of STARTS and BOOTSTRAP up to MAXFN evaluations.
// K counts the working parameters the likelihood depends on (idle ones cost nothing). The
// minimiser of the fit itself is bounded by MAXFN, which the script sets. The allowance is
// 2 * 10^5 units for each byte of the script and its data files, and never less than 2 * 10^10
// (about ten seconds of this program's work on one core): a script of 100 KB or less, with MAXFN
// at its default, finishes its variance step, starts and bootstrap in seconds or is refused here
// before any of that work begins.
#include <cmath>

#include "../core/textf.h"
#include "../model/idle.h"
#include "estimate.h"

int startsallowed(const FitOptions& opt, const Likelihood& lik) {
    int n = opt.starts;
    while (n > 0) {
        FitOptions fewer = opt;
        fewer.starts = n;
        try {
            workbudget(fewer, lik);
            return n;
        } catch (const ModelError&) {
            --n;
        }
    }
    return 0;
}

void workbudget(const FitOptions& opt, const Likelihood& lik) {
    const Study& study = *lik.study;
    const Structure& model = *lik.model;
    double cells = 0.0;
    for (int c = 1; c <= study.ncoht; ++c) cells += study.nclass[c] > 0 ? study.nclass[c] - 1 : 0;
    const double occasions = cells * study.nyrs;
    const std::vector<bool> idle = idleparameters(model, study.nyrs, lik.nest);
    double k = 0.0;
    for (int i = 1; i <= lik.nest; ++i) k += idle[i] ? 0.0 : 1.0;

    const bool identity = model.idmat == Design::identity;
    double variance = 0.0;
    if (opt.vcopt == VcMethod::hessian && !opt.obsinfo)
        variance = 0.0;
    else if (identity && !opt.obsinfo)
        variance = k * occasions + 0.5 * k * k * cells;
    else
        variance = (opt.exactgrad || opt.obsexact ? 8.0 * k : 2.0 * k * k + 3.0 * k) * occasions;
    const double matrix = 2.0 * k * k * k;
    const double refits = (static_cast<double>(opt.starts) + static_cast<double>(opt.bootstrap)) * opt.maxfn * occasions;
    const double work = variance + matrix + refits;
    const double allowed = std::max(2e10, 2e5 * opt.inputbytes);
    if (work <= allowed) return;
    throw ModelError("model " + opt.name + textf(" asks for about %.2g units of work (%.0f working parameters on %.0f", work, k,
                                           occasions) +
                      textf(" cell-occasions: %.2g for the variance step, %.2g for its matrices, %.2g for STARTS and "
                            "BOOTSTRAP), more than this run's input allows (%.2g); ",
                            variance, matrix, refits, allowed) +
                      "ask for less: " +
                      (opt.exactgrad || opt.obsexact || (identity && !opt.obsinfo) ? std::string()
                                                                   : "GRADIENT=EXACT (2K gradients in place of 2K^2 + 3K "
                                                                     "evaluations), ") +
                      "fewer working parameters" + (refits > 0.0 ? ", fewer STARTS or BOOTSTRAP replicates" : ""));
}
