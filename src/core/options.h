// FitOptions: the options of PROC ESTIMATE that shape one fit.
#pragma once

#include "structure.h"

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
};
