// One fit as a function: fitmodel runs the whole sequence of PROC ESTIMATE on a study and a model
// structure and returns what it produced; it writes nothing but console lines to its sink.
#pragma once

#include <memory>

#include "../core/errors.h"
#include "brantolex/options.h"
#include "brantolex/results.h"
#include "brantolex/sink.h"
#include "brantolex/structure.h"
#include "brantolex/study.h"


// fitmodel: the fit of model on study with the options opt, in the order PROC ESTIMATE takes its
// steps: the checks of the model as a whole (BOOTSTRAP's need of a data-making model, the work it
// asks for), the fixed and initial values and the start, the minimiser, the multiple starts, the
// variance step with identifiability, the goodness-of-fit step (an identity design with as many
// real as working parameters), the parametric bootstrap, the log-likelihood and AIC, and what the
// model gives at every PIM position. A log-likelihood that is not a finite number (a fit that ran
// away, as one without a link can) is flagged and warned about. Console lines go to sink; the
// result's warnings are the fit's own. A fault throws FitError.
FitResult fitmodel(const Study& study, const Structure& model, const FitOptions& opt, Sink& sink);

// positions: what the model gives at every PIM position of a study of nyrs occasions: the estimate
// of the real parameter the PIM names (a design matrix's real parameters at covariates 0), or the
// fixed constant; into result.positions.
void positions(const Structure& model, int nyrs, FitResult& result);
// predictions: the reals PREDICT asked for (opt.predict) at the estimates: logistic(x'beta), the SE
// p(1 - p) sqrt(x'Vx) by the delta method on the betas' matrix V, and the limits of x'beta -+
// 1.96 sqrt(x'Vx) carried back; not numbers where the fit gave no matrix. Into result.predictions.
void predictions(const Structure& model, const FitOptions& opt, FitResult& result);
