// FitOptions: the options of PROC ESTIMATE that shape one fit.
#pragma once

#include "structure.h"

// Shard: the part of a run that a job of a job array runs (--shard K/N). Replicate i (from 0) of
// every STARTS= and BOOTSTRAP= belongs to part i mod N + 1; each replicate's stream depends only on
// SEED and its number, so the parts together run exactly what the whole run would. parts 0: the
// run is not sharded and runs every replicate.
struct Shard {
    int part = 0;   // K, 1..parts
    int parts = 0;  // N; 0 when the run is whole
    bool sharded() const { return parts > 0; }
    // Whether replicate i (0-based) is this part's.
    bool mine(int i) const { return parts == 0 || i % parts + 1 == part; }
};

// Where the information matrix comes from: the method the design implies, or VARCOV=HESS.
enum class VcMethod : int { standard = 0, hessian = 2 };

struct FitOptions {
    int nsig = 9;                          // significant digits asked of the minimiser; floor 10^-nsig
    int maxfn = 1000;                      // budget of likelihood evaluations
    bool novar = false;                    // NOV: matrices left out of the report
    bool nobinc = false;                   // NOB: multinomial coefficients left out of the log-likelihood
    Link itrans = Link::logit;             // the link the statement chose
    VcMethod vcopt = VcMethod::standard;   // kept for the rest of the run once VARCOV=HESS is given
    bool obsinfo = false;                  // VARCOV=OBS: the observed information, for this model
    bool exactgrad = false;                // GRADIENT=EXACT: the minimiser and the observed information
                                           // take the exact gradient, for this model
    int starts = 0;                        // STARTS=n: n more fits from random starting points
    int bootstrap = 0;                     // BOOTSTRAP=n: n simulated studies refitted
    unsigned long long seed = 1;           // SEED=: the random stream of STARTS and BOOTSTRAP
    Shard shard;                           // the part of the run (--shard), kept for every model
};
