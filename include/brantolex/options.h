// FitOptions: what a fit is asked to do besides the model: the options of PROC ESTIMATE, the
// starting values, and what the run gives every fit (threads, the bound on its work). TestOptions:
// what a comparison of models is asked for, the options of PROC TEST.
#pragma once

#include <string>
#include <vector>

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

// Which defaults a run uses, decided once before its heading. classic: the behaviour a script in the
// original language has always had, its report kept to the character. current: the defaults a new
// script runs with (the fields of FitOptions and TestOptions that follow from it are set by
// setdefaults and the test's reader, so that an option of a statement can still change each).
enum class Defaults : int { classic = 0, current = 1 };

// Where the information matrix comes from: the method the design implies, or VARCOV=HESS.
enum class VcMethod : int { standard = 0, hessian = 2 };

struct FitOptions {
    std::string name;                      // the model's name (NAME=, or SUBMODELn), in messages and the report
    int number = 0;                        // its record in the table of models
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
    // The starting values (INIT), 1..max(rows, columns): real values of the real parameters (a design
    // column past them: its working value); shorter or empty: 0.5 for the rest.
    std::vector<double> start;
    int debug = 0;                         // evaluations up to this count write the diagnostic dump (DEBUG)
    int threads = 1;                       // threads the differences, starts and bootstrap may use
    double inputbytes = 0.0;               // bytes of input the run read: the work a fit may ask for grows with them
    std::vector<PredictRow> predict;       // PREDICT: reals at chosen covariate values, computed after the fit
    int npar = 0;                          // the run's NPAR: the variance step's work matrix is sized for the
                                           // larger of it and K, as the memory lines count it

    // What the current defaults change; with the classic ones every field below keeps its value here.
    Defaults defaults = Defaults::classic;
    bool obsexact = false;     // the observed information from the exact gradient, whatever GRADIENT= says
    bool zerofloor = false;    // the probability floor binds only on cells of probability 0 (not 10^-NSIG)
    bool coefficients = false; // the multinomial coefficients in the log-likelihood of every model, not only
                               // of identity designs (one footing for AIC)
    bool gradconverged = false;  // convergence judged on the exact gradient: no minimiser warning when it is small
    bool newton = false;       // Newton steps on the exact Hessian where the model has one, before the
                               // quasi-Newton minimiser (which runs only if they do not converge)
    bool setaside = false;     // parameters at a boundary or reached by no cell left out of the information
                               // before it is inverted, so that the other standard errors stay
    int mixturestarts = 0;     // starts (STARTS=) given to a model with unsexed animals when STARTS= is not
    bool startsgiven = false;  // STARTS= was given on the statement
};

// applydefaults: the fields that follow from a set of defaults, as every PROC ESTIMATE starts
// from them; a library caller that wants the current defaults starts from applydefaults(options,
// Defaults::current).
inline void applydefaults(FitOptions& opt, Defaults defaults) {
    const bool current = defaults == Defaults::current;
    opt.defaults = defaults;
    opt.exactgrad = current;
    opt.obsinfo = current;
    opt.obsexact = current;
    opt.zerofloor = current;
    opt.coefficients = current;
    opt.gradconverged = current;
    opt.newton = current;
    opt.setaside = current;
    opt.mixturestarts = current ? 4 : 0;
    opt.startsgiven = false;
}

// The options of PROC TEST: the sort key, the given c-hat, AVERAGE and the AIC file.
struct TestOptions {
    int isrt = 4;  // position of the sort criterion in an aic row: 1 AIC, 2 AICc, 3 QAIC, 4 QAICc
    double c = 0.0;
    bool cgiven = false;
    bool cboot = false;    // C=BOOT: c-hat from the parametric bootstrap of the most general model
    bool average = false;  // AVERAGE: model-averaged real parameters
    bool aicsave = false;
    std::string aicname;
    Defaults defaults = Defaults::classic;  // current: c = 1 unless C= is given
};

// applydefaults: PROC TEST's starting options under a set of defaults: the current ones take c = 1
// and sort by AICc.
inline void applydefaults(TestOptions& opt, Defaults defaults) {
    opt.defaults = defaults;
    if (defaults == Defaults::current) {
        opt.c = 1.0;
        opt.isrt = 2;
    }
}
