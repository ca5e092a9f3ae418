// brantolex: two-sex Cormack-Jolly-Seber models with sex unknown at capture, as a library. The
// program's script language is one front end over these calls; a test, a tool or another language's
// binding is another. Nothing here prints: a fit's console lines go to the Sink its caller passes
// (NullSink: none), and what the program's report shows is in the results. Faults throw FatalError
// (FitError from a fit, with the fit as far as it got); calls on different data may run in
// different threads at once.
//
//     ImportOptions data;                       // a study from a CSV file of histories
//     data.path = "dipper.csv";
//     data.nyrs = 7;
//     Study study = readstudy(data);
//     Structure model = makestructure(parsemodel("PHI(sex) P(time) PI(.) DLTA(=1)", study.covnames), study);
//     NullSink quiet;
//     FitResult fit = fitmodel(study, model, FitOptions{}, quiet);   // fit.estimates, fit.aic, ...
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "errors.h"
#include "import.h"
#include "modelspec.h"
#include "options.h"
#include "results.h"
#include "sink.h"
#include "structure.h"
#include "study.h"

// readstudy: the study of a data file: a CSV file (a name ending in .csv: columns ch, the history
// in 0/1 or in the letters 0MFU, and optionally sex, freq and the covariates named in
// options.covariates) or an .inp file (histories, counts and covariates, each record ending in ";",
// options.groups "MF" or "FM" for a count for each sex), of options.nyrs occasions. The rows are
// merged into cells and filed by cohort as the program files them. Histories in 0 and 1 record
// the sex per animal, letters per capture (a file holding both is refused), as PROC MODEL reads a
// file without SEXRECORD=.
Study readstudy(const ImportOptions& options);

// parsemodel: a model written as the MODEL statement writes it, "PHI(sex) P(time) PI(.) DLTA(=1)"
// (the word MODEL and a closing ";" may stand around it): a term for each of PHI, P, PI and DLTA
// (".", "sex", "time", "sex*time", "sex+time", a covariate of covnames added to a survival term,
// "=v" a constant) and the options PI2, DELTA2 and DELTAnone.
ModelSpec parsemodel(const std::string& text, const std::vector<std::string>& covnames);

// makestructure: the parameter structure of spec on study: PIMs, design matrix, the labels of the
// real parameters and design columns, and the fixed constants.
Structure makestructure(const ModelSpec& spec, const Study& study);

// fitmodel: the fit of model on study, the whole sequence of the program's PROC ESTIMATE: the
// starting values, the minimiser, the multiple starts, the variance step with identifiability,
// the goodness-of-fit test (an identity design with as many real as working parameters), the
// parametric bootstrap, the log-likelihood and AIC, and the estimate at every PIM position.
FitResult fitmodel(const Study& study, const Structure& model, const FitOptions& options, Sink& sink);

// compare: the comparison of fits on study (held as a Runlog holds them, so that the JSON document
// refers to them), as PROC TEST makes it: AIC, AICc, QAIC and QAICc,
// the models sorted by options' criterion, likelihood-ratio tests, the model table with Akaike
// weights and, with options.average, the model-averaged real parameters.
TestResult compare(const std::vector<std::shared_ptr<const FitResult>>& fits, const TestOptions& options,
                   const Study& study);

// runlog: a log of results for the JSON document, on study; add the fits and comparisons to it.
Runlog runlog(const Study& study);
// jsontext, writejson: the results as the program's JSON document (--json), as text or to a file.
std::string jsontext(const Runlog& log, const RunInfo& info);
void writejson(const Runlog& log, const RunInfo& info, const std::string& path);
