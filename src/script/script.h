// The statements of a script as the procedures read them: PROC MODEL and its history lines and
// labels, PROC ESTIMATE's options and sub-statements (the PIM block, the MODEL statement, FIXED,
// INIT), and PROC TEST. Each reads its statements through getcmd and echoes them to the report.
#pragma once

#include <string>
#include <vector>

#include "brantolex/modelspec.h"
#include "brantolex/options.h"
#include "brantolex/structure.h"
#include "brantolex/study.h"
#include "reader.h"
#include "sizes.h"

struct Saved;
struct TestResult;

// model: PROC MODEL, with its statement in rd: reads the study into study (NPAR into sizes).
// Returns with the next procedure statement in rd.
void model(Reader& rd, Report& rep, Sizes& sizes, Study& study);

// labels: a labels block of PROC MODEL, up to the next PROC or COHORT statement.
void labels(Reader& rd, Report& rep);

// setdefaults: the defaults of every fit: NSIG 9, MAXFN 1000, no NOV or NOB, the logit link, an
// identity design with no columns yet, no evaluations counted, fixed constants 0 and 1 and the
// third entry -2, two constants listed, no starting values yet. VARCOV=HESS and the constants of an
// earlier FIXED list are kept.
void setdefaults(FitOptions& opt, Structure& model);

// estoptions: the options of the PROC ESTIMATE statement in rd (NSIG, MAXFN, NAME, VARCOV=HESS,
// NOV, NOB, DEBUG, TRANS). NSIG outside 1..15 ends the run.
void estoptions(const Reader& rd, Report& rep, FitOptions& opt, std::string& name);

// readmodel: the sub-statements of PROC ESTIMATE up to the next procedure statement: PIM block
// (getpim, then the starting values, 0.5) or the MODEL statement that stands for one (which may raise
// the table sizes), FIXED, INIT (into opt.start) and CONSTRAINT, echoing each. FIXED or INIT before
// the PIM block and TRANS=NO with a design matrix end the run. Returns whether a PIM block (or a
// MODEL statement) was read. modnum is the model's record (INIT RETAIN looks for an earlier one).
bool readmodel(Reader& rd, Report& rep, Sizes& sizes, const Study& study, Structure& model, FitOptions& opt,
               int modnum);

// getpim: reads one PIM block (PIMs, design statement, design matrix) into model for a study of
// nyrs occasions; returns with the statement it leaves in the reader (see the routine).
void getpim(Reader& rd, Report& rep, const Sizes& sizes, int nyrs, Structure& model);

// parsemodel: the terms and options of a MODEL statement (its text, with or without the word MODEL
// and the ";") for a study whose covariates are named covnames; a term or option it does not know,
// a kind missing or given twice, or a covariate outside survival ends the run naming it.
ModelSpec parsemodel(const std::string& statement, const std::vector<std::string>& covnames);
// parsemodelfor: the same, with the names of every covariate of the study: individual (numeric or text),
// time-varying and occasion covariates.
ModelSpec parsemodelfor(const std::string& text, const Study& study);

// readmodelstatement: the MODEL statement in rd as the model of PROC ESTIMATE: its structure into
// model (the fixed constants of an earlier FIXED kept beyond its own), the block it stands for
// echoed, and the table sizes (the largest ROWS and NPAR) raised to hold it.
ModelSpec readmodelstatement(Reader& rd, Report& rep, Sizes& sizes, const Study& study, Structure& model);

// readpredict: PREDICT kind covariate=v1,v2,...: the rows of the reals of kind at those values
// (predictrows) appended to opt.predict; spec: the model's MODEL statement. Refused with the reason
// for a kind or covariate it cannot mean, values that are not numbers, and a link other than logit.
void readpredict(const Reader& rd, const ModelSpec& spec, const Study& study, const Structure& model, FitOptions& opt);

// consrt: FIXED; the constant list that follows sets fixed constants 2, 3, ... and model.nfixed.
// Returns with the statement after the list in the reader.
void consrt(Reader& rd, Report& rep, Structure& model);

// inital: INIT; its value statement sets initial values (real scale) in ppar. Returns with the
// value statement (or the END of a VELDAN list) in the reader.
void inital(Reader& rd, Report& rep, const Structure& model, int modnum, int npar, std::vector<double>& ppar);

// beside: the file that DATA=name opens for the script named script: name read against the
// script's folder, unless it is absolute.
std::string beside(const std::string& script, const std::string& name);

// dotest: PROC TEST, with its statement in rd, on the models saved since the last one; the sample
// size n is the sum of the cohort sizes of study. Returns with the next procedure statement in rd,
// and returns what its tables show (no models when there were fewer than two) and what it compared
// (result.input). savefile false (a part of a sharded run): AICSAVE reads the AIC file but does not
// write it back, with a warning.
TestResult dotest(Reader& rd, Report& rep, const Study& study, int npar, Saved& saved, bool savefile = true);
