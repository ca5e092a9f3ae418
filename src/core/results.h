// Results: what a fit produced, as data. A fit fills one FitResult; the report is written from the
// same values as they are computed, and PROC TEST, the AIC file and any export read the saved
// results instead of deriving the numbers again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "structure.h"
#include "study.h"

// Which PIM a real parameter appears in.
enum class PimKind : int { phi = 0, p = 1, pi = 2, dlta = 3 };
// One PIM position: survival of sex over the interval from occasion to occasion + 1, capture or
// sexing of sex at occasion, or the sex proportion (sex -1) of the animals first caught there.
struct PimCell {
    PimKind kind = PimKind::phi;
    int sex = -1;
    int occasion = 0;
};

// A PIM position and what the model gives there: the real parameter that the PIM names (0 for a
// fixed constant) with its estimate and standard error (a constant's is 0).
struct Position {
    PimCell cell;
    int real = 0;
    double estimate = 0.0, se = 0.0;
};

// How the information matrix was obtained.
enum class VcSource : int { expected = 0, observed = 1, hessian = 2 };

// A row of an estimate table: the value, its standard error and the printed 95% limits.
struct Estimate {
    int index = 0;
    std::string label;
    double estimate = 0.0, se = 0.0, lower = 0.0, upper = 0.0;
    std::vector<PimCell> cells;  // real parameters: every PIM position that names it
};

// The pooled Pearson chi-square of one cohort.
struct CohortFit {
    int cohort = 0;
    double n = 0.0;
    int ndf = 0;
    double chisq = 0.0;
    double prob = 0.0;
};

// The goodness-of-fit step of an identity-design fit.
struct Goodness {
    bool ran = false;
    int ndf = 0;          // degrees of freedom of G: cells less one per cohort, less K
    double chisq = 0.0;   // G over all cells
    double prob = 0.0;    // Pr(larger G)
    int ndfp = 0;         // degrees of freedom after pooling, less K
    double chisqp = 0.0;  // pooled Pearson chi-square
    double probp = 0.0;   // Pr(larger pooled chi-square); meaningful when ndfp > 0
    std::vector<CohortFit> cohorts;
};

// What the information matrix says of the parameters that can be estimated.
struct Identifiability {
    std::vector<double> eigenvalues;             // of the information of the working parameters, largest first
    int estimable = 0;                           // eigenvalues above identifiable_ratio of the largest
    std::vector<std::string> boundary;           // labels of the parameters at a boundary
    std::vector<std::vector<std::string>> confounded;  // for each small eigenvalue, the parameters loading on it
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
};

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
    Goodness gof;
    std::vector<Position> positions;      // every PIM position of the model, in the PIM block's order
    Starts starts;
    Bootstrap bootstrap;
    Identifiability identifiability;
    std::vector<std::string> warnings;    // the warnings written while the model was fitted
    SexRecord sexrecord = SexRecord::capture;  // the observation model of the sex that was fitted
};

// One fitted model, kept for PROC TEST. fit is empty for a model read from the AIC file.
struct modsave {
    std::string modnam;        // "SUBMODEL%d" with the record's index, or the NAME option
    double xllval = 0.0;       // log-likelihood of the fit; -1e20 until the fit ends
    double modgof = 0.0;       // goodness-of-fit probability (Pr of a larger G)
    double gofg = 0.0;         // goodness-of-fit G statistic
    int nestsv = 0;            // K, the number of estimated parameters
    int ndfsav = 0;            // residual degrees of freedom: cells minus cohorts minus K
    int gofdf = 0;             // degrees of freedom of G
    std::shared_ptr<const FitResult> fit;
    bool nonfinite = false;    // its log-likelihood is not a finite number: PROC TEST leaves it out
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

// What one PROC TEST produced.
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
};

// Everything a run produced, for the exports: the study, every fit in order, every PROC TEST.
struct Runlog {
    std::string script;                     // SHA-256 of the script's text, in hexadecimal
    std::vector<std::string> data;          // SHA-256 of the data of each PROC MODEL (datadigest)
    int occasions = 0, cohorts = 0, cells = 0;
    double animals = 0.0;
    SexRecord sexrecord = SexRecord::capture;  // the study's observation model of the sex
    double lost = 0.0;                         // animals lost on capture
    std::vector<std::shared_ptr<const FitResult>> fits;
    std::vector<TestResult> tests;
};

// Bytes a record counts for in tmem: its fields laid out as a name pointer, three doubles, three
// ints (padded) and a parameter vector, as the memory lines have always reported it.
constexpr long modsave_bytes = 56;

// Saved: the table of fitted models that PROC TEST compares.
struct Saved {
    std::vector<modsave> modsav;  // records 0..maxmod; record 0 unused
    int modnum = 0;               // fitted models in the table
};
