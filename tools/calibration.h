// Calibration: how well the program's intervals and tests hold on studies simulated from a known
// model. Each study is drawn by the study generator from one set of true values (constant over
// time, by sex), and the true model is fitted to it twice in one run of the program: with the
// the current defaults (the scripts have MODEL statements) and with VARCOV=OBS plus BOOTSTRAP and STARTS.
// The summary gives the coverage of the 95% limits of every real parameter by method, the mean
// standard error against the spread of the estimates, the rejection rates of the goodness-of-fit
// tests and of the bootstrap P, how often the random starts disagreed, and every failure. The same
// plan gives the same figures whatever the threads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "brantolex/results.h"
#include "study.h"

struct CalibrationPlan {
    int studies = 200;
    std::uint64_t seed = 1;
    int occasions = 6;
    int releases = 200;               // animals first caught on each occasion
    // The true values, males then females (those of examples/unknownsex.inp).
    std::array<double, 2> phi = {0.75, 0.65};
    std::array<double, 2> p = {0.60, 0.50};
    double pi = 0.45;
    std::array<double, 2> delta = {0.70, 0.50};
    int bootstrap = 100;              // BOOTSTRAP= of the second fit; 0 leaves it out
    int starts = 5;                   // STARTS= of the second fit; 0 leaves it out
    int threads = 1;                  // studies run side by side
    int maxfn = 2000;
    bool exact = false;               // GRADIENT=EXACT on both fits
    // Per-animal data: each study written as a CSV file of one row per capture pattern and sex
    // (ch in 0 and 1, sex Male, Female or empty for an animal never sexed, freq) in folder, and
    // read with DATA=, so that the program chooses the per-animal likelihood from the data alone.
    bool peranimal = false;
    bool ascapture = false;           // per-animal files read with SEXRECORD=CAPTURE (each capture a letter)
    std::string folder;               // where the files go (made by calibrate when empty)
};

// The generator's plan of study k (0-based): the true values on every occasion and a seed of its own.
StudyPlan studyplan(const CalibrationPlan& plan, int k);
// The MODEL statement of the true model: survival, capture and sexing by sex, one sex proportion;
// sexing fixed at 1 (DLTA(=1)) when both sexes are always sexed.
std::string truemodel(const CalibrationPlan& plan);
// The script of study k: the simulated histories and the two fits. Empty when the plan is
// invalid; why then says why.
std::string calibrationscript(const CalibrationPlan& plan, int k, std::string* why = nullptr);
// Whether the plan can be run; the reason when it cannot.
std::string checkplan(const CalibrationPlan& plan);
// peranimalscript: the script with its history lines (letters per capture) written instead to the
// CSV file path as the records of a study that notes each animal's sex once (sexed at any capture
// or never), and read from it by DATA=. The animals never sexed and all animals are counted into
// neversexed and animals; option (such as " SEXRECORD=CAPTURE") is added to PROC MODEL. Empty when
// the file cannot be written.
std::string peranimalscript(const std::string& script, const std::string& path, double& neversexed, double& animals,
                            const std::string& option = "");

// What one study's run gave.
struct StudyOutcome {
    double animals = 0.0, neversexed = 0.0;  // per-animal studies: their animals, those never sexed
    bool ran = false;                 // the study was run (in a sharded run, by this part)
    int status = -1;                  // exit status of the run
    std::string error;                // its error stream when the status is not 0
    std::vector<FitResult> fits;      // 0: default standard errors; 1: VARCOV=OBS, BOOTSTRAP, STARTS
};

// One real parameter over the studies.
struct MethodFigures {
    int withse = 0;                   // fits with a finite standard error
    int covered = 0;                  // ... whose 95% limits hold the true value
    int profiled = 0;                 // ... whose limits are those of the profile likelihood
    int logitcovered = 0;             // ... whose 95% limits on the logit scale hold it
    double meanse = 0.0;
};
struct ParameterFigures {
    int index = 0;
    std::string label;
    double truth = 0.0;               // not a number when the cells of the parameter differ in truth
    int n = 0;                        // fits with a finite estimate (the default-SE fit)
    double mean = 0.0, sd = 0.0;      // of the estimates
    std::array<MethodFigures, 2> method;  // 0 expected (default), 1 VARCOV=OBS
};

// A test's rejections over the studies.
struct Rejections {
    int n = 0;                        // studies where the test gave a P
    int at5 = 0, at10 = 0;            // P < 0.05, P < 0.10
    double meanstat = 0.0, meandf = 0.0, meanp = 0.0;
};

struct Calibration {
    int runs = 0, runfailed = 0;      // studies run; runs whose status was not 0
    double animals = 0.0, neversexed = 0.0;  // per-animal studies: all their animals, those never sexed
    std::vector<std::string> errors;  // the first lines of the failed runs' messages, by study
    std::vector<ParameterFigures> parameters;
    std::array<Rejections, 2> g, pearson;  // by fit: the cohort test's G and its pooled Pearson chi-square
    Rejections boot;                  // the bootstrap P (statistic: c-hat; df: replicates kept)
    int bootfailed = 0, bootfailedstudies = 0;  // refits failed in all, studies with any
    // Multiple starts.
    int startsran = 0;                // fits with random starts
    int betterstart = 0;              // a random start beat the given one beyond the tolerance
    int notallreached = 0;            // fewer than all the fits reached the best
    int startfailed = 0, startfailedstudies = 0;  // random starts whose likelihood failed
    // Fits, by method: minimiser error returns, inversions that failed, non-finite log-likelihoods.
    std::array<int, 2> ierr{}, ier129{}, ier130{}, ier131{}, vcerror{}, nonfinite{}, fits{};
    std::vector<std::pair<std::string, int>> warnings;  // warning texts of the fits and their counts
};

// runstudy: one script run in process as the command line would run it (the report discarded),
// on one thread; the fits it made.
StudyOutcome runstudy(const std::string& script);

// runstudies: the studies of the plan simulated and fitted, outcome k for study k (0-based); with
// parts N > 0 only part K's, the studies k with k mod N = K - 1 (the others are left not ran).
// Study k depends only on the plan and k, so the parts together run exactly the whole plan.
// progress, when given, is called after each study with the number done of those to do (from the
// threads, one at a time).
std::vector<StudyOutcome> runstudies(const CalibrationPlan& plan, int part = 1, int parts = 0,
                                     void (*progress)(int done, int total) = nullptr);
// summarise: the figures of the outcomes of every study of the plan, summed in study order.
Calibration summarise(const CalibrationPlan& plan, const std::vector<StudyOutcome>& outcomes);
// calibrate: every study of the plan simulated, fitted and summed up: summarise of runstudies.
Calibration calibrate(const CalibrationPlan& plan, void (*progress)(int done, int total) = nullptr);

// The summary as plain-text tables.
std::string calibrationtables(const CalibrationPlan& plan, const Calibration& c);
