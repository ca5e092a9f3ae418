// Model comparison: PROC TEST's computation on saved results, and the AIC file of saved models.
// Nothing here writes the report: the tables are a TestResult, and the warnings are data.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../core/saved.h"
#include "brantolex/options.h"
#include "brantolex/results.h"
#include "brantolex/sink.h"
#include "brantolex/study.h"

// keep: rec becomes the record of fit, as PROC TEST reads it (a fit without the goodness-of-fit
// test leaves it none, not the test of the record's earlier model).
void keep(modsave& rec, std::shared_ptr<const FitResult> fit);

// leaveout: takes the models whose log-likelihood is not a finite number out of the table, with a
// warning (into warnings) naming each; the others keep their order. Returns each kept model's place
// in estimation order, 1..modnum at 1..modnum.
std::vector<int> leaveout(Saved& saved, std::vector<std::string>& warnings);

// compare: the comparison of models 1..modnum of saved (two or more) with sample size n (the sum of
// the cohort sizes): AIC, AICc, QAIC and QAICc of each (in estimation order), a selection sort on
// opt's criterion (saved is left sorted), likelihood-ratio tests between every two models whose
// residual degrees of freedom differ (the one with more is taken as the reduced model; nesting is
// not checked), the model table and, with AVERAGE, the averaged real parameters. numbers[i] is
// model i's place in estimation order. aic gets each model's four criteria, 1..modnum in sorted
// order, as the AIC file takes them. C=BOOT takes c-hat from the parametric bootstrap of the most
// general model (observed deviance / mean of the bootstrap deviances, at least 1); without C, c is
// its G / df, at least 1.
TestResult compare(Saved& saved, const TestOptions& opt, double n, const std::vector<int>& numbers,
                   std::vector<std::array<double, 5>>& aic);

// compare: the comparison of fits (as a Runlog holds them), as PROC TEST makes it of the models
// fitted since the last one, with the options given; n is the sum of the cohort sizes of study. The models whose log-likelihood
// is not a finite number are left out first (result.leftout); with fewer than two left, nothing is
// compared (result.compared is false). The AIC file is the front end's to read and write.
TestResult compare(const std::vector<std::shared_ptr<const FitResult>>& fits, const TestOptions& options,
                   const Study& study);

// retest: the comparison that PROC TEST made, computed again from what it recorded (the fits, which
// may since have been replaced by fits with more replicates, and the AIC file's records merged after
// them), by the same code; the AIC file is left alone. The merge of a sharded run's parts computes
// each PROC TEST of the run with it.
TestResult retest(const TestInput& input);

// modeltable: the model table of a comparison: for the models of result, the differences in AICc
// (and QAICc when C was given) from the best, the Akaike weights and the evidence ratios against the
// best, best first, into result.table.
void modeltable(TestResult& result);

// average: each real parameter, by PIM position, averaged over the models of result that hold
// their fits, with the Akaike weights of the model table (QAICc's when C was given, the variances
// then multiplied by c) and the unconditional standard error of Burnham and Anderson (2002, eq.
// 4.9); into result.averaged (a warning when no model holds its fit).
void average(TestResult& result);

// AicFile: the AIC file of one PROC TEST with AICSAVE, held from its reading to its writing under an
// exclusive lock (flock) on the file, so that runs saving to one file at the same time take turns,
// each merging what the one before it wrote. Whatever the name is (a symbolic link, a path) the file
// it names is read and written; anything but a regular file is neither read nor written. The lock
// goes with the object; a file that aicread created to hold it, and that nothing was written to, is
// removed then. wait: the seconds aicread waits for another run's lock. warnings: what reading and
// writing it warned of, in order, for the report.
struct AicFile {
    explicit AicFile(std::string path, double waitfor = 60.0) : name(std::move(path)), wait(waitfor) {}
    ~AicFile();
    AicFile(const AicFile&) = delete;
    AicFile& operator=(const AicFile&) = delete;

    std::string name;       // as the script gave it
    double wait;
    int fd = -1;            // open and locked
    bool canwrite = false;  // open for writing, and its mode has a write bit
    bool created = false;   // aicread created it, empty
    bool written = false;   // aicwrite replaced or rewrote it
    std::string old;        // what it held, put back when a rewrite in place fails
    std::vector<std::string> warnings;
};

// aicread: locks the AIC file and appends its records after the models of this run, except those
// whose name is one of them; the table of models grows when they do not fit. True when the file may
// be rewritten: it was read whole, or it does not exist. npar sizes new records, as the memory
// lines count them (sink.tmem). False, with a warning, when it could not be read, is not a regular
// file, stayed locked by another run for file.wait seconds, or holds a malformed record (the records
// before that one are merged): a field that is not a number, or not a finite one, is malformed.
bool aicread(Sink& sink, Saved& saved, int npar, AicFile& file);

// aicwrite: writes models 1..modnum, with AIC aic[i][1], to the file aicread locked, keeping its
// owner, group and mode: to a new file beside it that then replaces it in one rename, or, where a
// new file cannot keep what the old one has (hard links, an owner it cannot be given), over the old
// one in place. On any failure the old file is left as it was, with a warning; a file that cannot
// be written (no write bit in its mode, or it could not be created) only gets the warning.
void aicwrite(const Saved& saved, AicFile& file, const std::vector<std::array<double, 5>>& aic);

// The same, each on its own: read (then unlock) the file name, or lock it and write it; the
// warnings go to warnings.
bool aicread(Sink& sink, Saved& saved, int npar, const std::string& name, std::vector<std::string>& warnings);
void aicwrite(const Saved& saved, const std::string& name, const std::vector<std::array<double, 5>>& aic,
              std::vector<std::string>& warnings);
