// Results: what a fit produced, as data. A fit fills one FitResult; the report is a view written from
// it after the computation, and PROC TEST, the AIC file and the exports read the same values
// instead of deriving the numbers again. Whatever the report shows of a fit's intermediate states
// (the starting values, the minimiser's messages, the diagnostic dump) is a field here too.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "errors.h"
#include "options.h"
#include "structure.h"
#include "study.h"

// A PIM position and what the model gives there: the real parameter that the PIM names (0 for a
// fixed constant) with its estimate and standard error (a constant's is 0).
struct Position {
    PimCell cell;
    int real = 0;
    double estimate = 0.0, se = 0.0;
    bool aside = false;  // its real parameter was set aside from the variance: no limits
};

// How the information matrix was obtained.
enum class VcSource : int { expected = 0, observed = 1, hessian = 2 };

// A row of an estimate table: the value, its standard error and the printed 95% limits.
struct Estimate {
    int index = 0;
    std::string label;
    double estimate = 0.0, se = 0.0, lower = 0.0, upper = 0.0;
    std::vector<PimCell> cells;  // real parameters: every PIM position that names it
    // Empty, or why the parameter was set aside from the variance (current defaults): "boundary"
    // (at 0 or 1, or its working value far out on the link scale), "unreached" (no cell that holds
    // animals depends on it), "confounded" (one of a set only a combination of which is
    // estimable), or for a real of a design matrix "aside" (a beta it depends on was).
    // Its standard error and limits are then not given (0 in the fields).
    std::string flag;
    RealDesign design = {};      // real parameters of a model built from design data
    // How lower and upper were found: false, estimate -+ 1.96 SE; true, where the profile
    // log-likelihood falls 1.92 (half the 95% point of chi-square on 1 df) below its maximum.
    bool profile = false;
};

// A real parameter at a chosen covariate value (PREDICT): the estimate logistic(x'beta), its
// standard error by the delta method, p(1 - p) sqrt(x'Vx), and the 95% limits of x'beta -+ 1.96
// sqrt(x'Vx) carried back (not numbers when the betas' matrix is not there).
struct Prediction {
    PimKind kind = PimKind::phi;
    std::string label, covariate;
    double value = 0.0, estimate = 0.0, se = 0.0, lower = 0.0, upper = 0.0;
};

// The pooled Pearson chi-square of one cohort.
struct CohortFit {
    int cohort = 0;
    double n = 0.0;
    int ndf = 0;
    double chisq = 0.0;
    double prob = 0.0;
};

// One cell of the goodness-of-fit table: its counts, its Pearson term and whether its probability
// lay outside 0..1.
struct GofCell {
    int cohort = 0, cell = 0;
    double observed = 0.0, expected = 0.0, chisq = 0.0;
    std::string history;
    bool outside = false;
};

// The goodness-of-fit step of an identity-design fit.
struct Goodness {
    bool ran = false;
    bool lost = false;        // not computed: the study holds animals lost on capture
    bool probfailed = false;  // the chi-square probability of G could not be computed (cdtr)
    std::vector<GofCell> cells;  // the table, cohort by cohort
    int ndf = 0;          // degrees of freedom of G: cells less one per cohort, less K
    double chisq = 0.0;   // G over all cells
    double prob = 0.0;    // Pr(larger G)
    int ndfp = 0;         // degrees of freedom after pooling, less K
    double chisqp = 0.0;  // pooled Pearson chi-square
    double probp = 0.0;   // Pr(larger pooled chi-square); meaningful when ndfp > 0
    std::vector<CohortFit> cohorts;
};

// An eigenvalue of the information matrix above this share of the largest counts as estimable.
constexpr double identifiable_ratio = 1e-7;

// What the information matrix says of the parameters that can be estimated.
struct Identifiability {
    std::vector<double> eigenvalues;             // of the information of the working parameters, largest first
    int estimable = 0;                           // eigenvalues above identifiable_ratio of the largest
    std::vector<std::string> boundary;           // labels of the parameters at a boundary
    std::vector<std::vector<std::string>> confounded;  // for each small eigenvalue, the parameters loading on it
    std::string idle;                            // the parameters set apart as entering no cell probability ("3-5")
};

// The fits from random starting points (STARTS=n).
struct Starts {
    int count = 0;                 // random starts; 0 when none were asked for
    unsigned long long seed = 0;
    std::vector<double> fvals;     // the function value each start run reached (not a number: it failed)
    double given = 0.0;            // the function value of the given starting values
    double best = 0.0;             // the lowest of all
    double tolerance = 0.0;        // within it of the best counts as reaching the best
    int reached = 0;               // fits (the given start included) within tolerance of the best
    int failed = 0;                // random starts whose likelihood could not be evaluated
    int bestfrom = 0;              // 0: the given start; k: random start k, whose estimates were kept
    std::vector<int> indices;      // the random starts run, by number (1..count), in order, as in fvals:
                                   // all of them, or a part's share in a sharded run (--shard)
    int part = 0, parts = 0;       // the part of a sharded run that ran them (parts 0: the whole run)
};

// The parametric bootstrap (BOOTSTRAP=n): n studies simulated from the fitted model, each refitted
// from the estimates, and their deviances set against that of the data.
struct Bootstrap {
    int count = 0;                  // replicates asked for; 0 when none were
    unsigned long long seed = 0;
    int failed = 0;                 // replicates run whose refit failed, left out of every figure below
    double observed = 0.0;          // deviance of the data at the estimates (G of the goodness-of-fit step)
    double mean = 0.0;              // of the replicates' deviances (not a number when every refit failed)
    double median = 0.0;
    double lower = 0.0, upper = 0.0;  // their 2.5% and 97.5% quantiles
    double chat = 0.0;              // c-hat: observed / mean
    double p = 0.0;                 // the share of the replicates whose deviance is at least the observed
    std::vector<double> deviances;  // the deviance of each replicate run; not a number: the refit failed
    std::vector<int> indices;       // the replicates run, by number (1..count), in order, as in deviances:
                                    // all of them, or a part's share in a sharded run (--shard)
    int part = 0, parts = 0;        // the part of a sharded run that ran them (parts 0: the whole run)
    bool whole = true;              // every count of the data was a whole number (else each was rounded)
};

// How far a fit has come, in the order the report shows its parts: a fit that ends in a fault
// shows the parts of the steps it reached.
enum class Step : int {
    none = 0,
    initial,       // the fixed and initial values (the rows computed so far)
    start,         // the evaluation at the starting values and the sums of the cell probabilities
    minimise,      // the minimiser
    minimised,     // its result
    starts,        // the multiple starts
    variance,      // the variance step: its method
    noted,         // VARCOV=OBS with an identity design: the evaluation at the estimates after the note
    inverted,      // the information inverted: the tables, the matrices, identifiability
    gof,           // the goodness-of-fit table (the cells so far)
    gofdone,       // its totals
    bootstrap,     // the parametric bootstrap
    bootstrapped,  // its section
    done           // the log-likelihood and AIC
};

// One row of the initial values: a real parameter's value as given, its working value and the real
// value that gives (a design column past the real parameters has a working value only).
struct Initial {
    std::string label;
    double given = 0.0, working = 0.0, real = 0.0;
};

// A cohort whose cell probabilities at the starting values do not sum to 1: the sum and the listed
// cells' probabilities.
struct CellSum {
    int cohort = 0;
    double sum = 0.0;
    std::vector<double> p;
};

// The diagnostic dump (DEBUG) of one evaluation of the likelihood: the step it came in and the link
// it ran on. Every dump shows the first covariate of every listed cell (DumpCell).
struct Dump {
    Step at = Step::none;
    Link itrans = Link::logit;
};
struct DumpCell {
    int cohort = 0, cell = 0;
    double covariate = 0.0;
};

// A warning of the fit and the step after whose part of the report it stands.
struct Warned {
    Step at = Step::none;
    std::string text;
    bool script = false;  // a warning about the script: the report names where its statement stands
};

// A fit on the current defaults has converged when its relative gradient (FitResult::gradient) is
// at most this: the likelihood changes by less than a millionth of itself for a relative step.
constexpr double converged_gradient = 1e-6;

struct FitResult {
    int modnum = 0;                       // the record of the table of models
    std::string modnam;                   // model name
    Link itrans = Link::logit;            // link of the fit
    Design design = Design::identity;
    VcSource method = VcSource::expected;
    int nrows = 0, ncols = 0;             // real and working parameters
    int nest = 0;                         // K, the number of estimated parameters
    double fval = 0.0;                    // final function value (minimised -log L)
    int ieropt = 0;                       // minimiser's error return
    int digits = 0;                       // significant digits reached
    int evaluations = 0;                  // function evaluations of the minimiser
    double xll = 0.0;                     // log-likelihood, with the multinomial terms when added
    bool multinomial = false;             // the multinomial terms were added (goodness-of-fit step, no NOB)
    bool nonfinite = false;               // the log-likelihood is not a finite number: the fit ran away
    double aic = 0.0;
    std::vector<double> working;          // working parameters at the estimates, 1..nest
    int vcerror = 0;                      // result of the inversion of the information matrix
    std::vector<Estimate> estimates;      // the first table: reals (identity design) or betas
    std::vector<double> vc;               // its variance-covariance matrix, packed, order nest
    std::vector<Estimate> reals;          // real parameters of a design-matrix model (delta method)
    std::vector<std::vector<double>> vcreal;  // their variance-covariance matrix, rows and columns 1..nrows
    std::vector<Prediction> predictions;  // PREDICT, in the order asked
    Goodness gof;
    std::vector<Position> positions;      // every PIM position of the model, in the PIM block's order
    Starts starts;
    Bootstrap bootstrap;
    Identifiability identifiability;
    std::vector<std::string> warnings;    // the warnings written while the model was read and fitted
    SexRecord sexrecord = SexRecord::capture;  // the observation model of the sex that was fitted

    // What the report shows besides the figures above.
    Step reached = Step::none;            // how far the fit came (done, unless a fault ended it)
    bool sexline = false;                 // the observation model of the sex is stated (a script of the
                                          // current language)
    bool delta2same = false;              // with it, that DELTA2 gives the default's likelihood (sex per animal)
    std::vector<double> fixed;            // the fixed constants listed: PIM values 0, -1, -2, ...
    std::vector<Initial> initial;         // the starting values, by working parameter
    std::vector<CellSum> cellsums;        // cohorts whose cells do not sum to 1 at the start
    int optier = 0;                       // the minimiser's own result code (before multiple starts)
    bool flat = false;                    // the fit never left a start where the likelihood is flat
    bool novar = false;                   // NOV: the matrices are left out of the report
    std::vector<Dump> dumps;              // the diagnostic dumps of the first evaluations (DEBUG)
    std::vector<DumpCell> dumpcells;      // what each dump shows of the cells
    std::vector<Warned> warned;           // the fit's warnings, each with its place

    // The current defaults (the defaults issue's fields; classic runs leave them as they are here).
    Defaults defaults = Defaults::classic;  // the defaults the model was fitted with
    double gradient = -1.0;               // max |g_i| max(1, |x_i|) / max(1, |f|) at the estimates on the
                                          // exact gradient; -1: not computed (classic defaults)
    bool converged = false;               // gradient within converged_gradient: the minimiser's code is not warned
    std::vector<int> setaside;            // working parameters left out of the information (at a
                                          // boundary or reached by no cell), 1-based; their SE is not given

    // warn: a warning of the fit, at the step reached; it also goes to warnings.
    void warn(const std::string& text) {
        warned.push_back({reached, text});
        warnings.push_back(text);
    }
    // scriptwarn: the same, for a warning about the script (also written to the error stream).
    void scriptwarn(const std::string& text) {
        warned.push_back({reached, text, true});
        warnings.push_back(text);
    }
};

// One model of a PROC TEST comparison, as its tables show it.
struct Compared {
    int number = 0;            // its place in estimation order (isv)
    std::string name;
    double xll = 0.0;          // log-likelihood
    int nest = 0;              // K
    int estimable = 0;         // parameters its information matrix shows estimable (K without a fit)
    int ndf = 0;               // residual degrees of freedom
    double gof = 0.0;          // Pr(larger G)
    double aic = 0.0, aicc = 0.0, qaic = 0.0, qaicc = 0.0;
    // The model table: differences from the best model, Akaike weights and evidence ratios, by
    // AICc and, when C was given, by QAICc.
    double daicc = 0.0, waicc = 0.0, eraicc = 0.0;
    double dqaicc = 0.0, wqaicc = 0.0, erqaicc = 0.0;
    std::shared_ptr<const FitResult> fit;  // empty for a model read from the AIC file
};

// A likelihood-ratio test between two models.
struct RatioTest {
    std::string general, reduced;
    double chisq = 0.0;
    int df = 0;
    double prob = 0.0;
    bool probfailed = false;  // the chi-square probability could not be computed (cdtr), and is warned of
    int later = 0;            // the later of the two models' places in the sorted table
};

// A real parameter averaged over the models at one PIM position.
struct Averaged {
    PimCell cell;
    std::string label;                 // "PHI M 1-2", "PI 3"
    double estimate = 0.0, se = 0.0;   // the weighted mean and its unconditional standard error
    double lower = 0.0, upper = 0.0;   // estimate -+ 1.96 se
    int models = 0;                    // the models that have the position
};

// A model that PROC TEST merged from the AIC file, as the file gave it.
struct AicRecord {
    std::string name;
    double xll = 0.0;          // log-likelihood
    int nest = 0;              // K
    int ndf = 0;               // residual degrees of freedom
    double gof = 0.0;          // goodness-of-fit probability
    double g = 0.0;            // G and its degrees of freedom
    int gdf = 0;
};

// What a PROC TEST compared and how: enough to compute it again from the fits (the merge of a
// sharded run's parts does, when the parts' bootstraps or starts have been joined).
struct TestInput {
    int isrt = 4;              // the sort criterion: 1 AIC, 2 AICc, 3 QAIC, 4 QAICc
    double c = 0.0;            // C= as given (0 with C=BOOT or without C)
    bool cgiven = false;       // C= was given
    bool cboot = false;        // C=BOOT
    bool average = false;      // AVERAGE
    double n = 0.0;            // the sample size: the animals of the study
    std::vector<std::shared_ptr<const FitResult>> fits;  // the run's fits in the sequence, in order,
                                                         // those left out (not finite) included
    std::vector<AicRecord> records;  // the AIC file's models merged after them
};

// What one PROC TEST produced. The report shows the tables when models were compared (there were
// two or more); the warnings of each part stand before it, the AIC file's after the
// likelihood-ratio tests.
struct TestResult {
    TestInput input;
    std::string sortby;                // "AIC", "AICc", "QAIC" or "QAICc"
    std::string mostgeneral;
    double n = 0.0, c = 1.0;           // sample size and c-hat
    bool cgiven = false;               // C was given: the model table also ranks by QAICc
    std::vector<Compared> models;      // in the order of the summary table (sorted)
    std::vector<Compared> table;       // the model table: best first by AICc (QAICc when C was given)
    std::vector<RatioTest> ratios;
    std::vector<Averaged> averaged;    // with AVERAGE

    // What the report shows besides.
    std::vector<std::string> leftout;  // the models left out, their log-likelihood not a finite number
    bool compared = false;             // the tables were made
    std::vector<Compared> criteria;    // the models in estimation order, as the table of criteria lists them
    std::shared_ptr<const FitResult> cfrom;  // C=BOOT: the fit (the most general model) whose bootstrap gave c
    std::vector<std::string> cwarnings;     // C=BOOT without a bootstrap to take c from
    std::vector<std::string> filewarnings;  // what writing the AIC file warned of
    std::string mixed;                 // log-likelihoods with and without the multinomial terms compared
    bool average = false;              // AVERAGE was asked for
    std::string averagewarning;        // AVERAGE with no fit of this run to average
};

// Everything a run produced, for the exports: the study, every fit in order, every PROC TEST.
struct Runlog {
    std::string script;                     // SHA-256 of the script's text, in hexadecimal
    std::vector<std::string> data;          // SHA-256 of the data of each PROC MODEL (datadigest)
    int occasions = 0, cohorts = 0, cells = 0;
    double animals = 0.0;
    SexRecord sexrecord = SexRecord::capture;  // the study's observation model of the sex
    double lost = 0.0;                         // animals lost on capture
    Defaults defaults = Defaults::classic;     // the defaults the run used
    int firstyear = 0;                         // YEARS=: the year of occasion 1 (0: the figures number occasions)
    std::vector<std::shared_ptr<const FitResult>> fits;
    std::vector<TestResult> tests;
};

// What the exports say of the run itself.
struct RunInfo {
    std::string version;  // the program's version text
    std::string script;   // the script's name as given
    std::string report;   // the report's name as given; empty for a merged document (it has none)
    Shard shard;          // a part of a sharded run (--shard K/N): its K and N
    std::vector<std::string> parts;  // a merged document: the parts' documents, part 1 first
};

// FitError: the fault that ended a fit, with its result as far as it got (a report shows that
// much before the message). what(), warning and internal are the fault's. model: the fault is of
// the model as a whole (the work it asks for), which a front end places at the model's statement.
struct FitError : FatalError {
    FitError(const FatalError& fault, FitResult result, bool wholemodel)
        : FatalError(fault), partial(std::make_shared<const FitResult>(std::move(result))), model(wholemodel) {}
    std::shared_ptr<const FitResult> partial;
    bool model = false;
};
