// Model comparison: PROC TEST and the AIC file of saved models.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "../core/reader.h"
#include "../core/results.h"
#include "../core/study.h"

// dotest: PROC TEST, with its statement in rd, on the models saved since the last one; the sample
// size n is the sum of the cohort sizes of study. Returns with the next procedure statement in rd,
// and returns what its tables show (no models when there were fewer than two) and what it compared
// (result.input). savefile false (a part of a sharded run): AICSAVE reads the AIC file but does not
// write it back, with a warning.
TestResult dotest(Reader& rd, Report& rep, const Study& study, int npar, Saved& saved, bool savefile = true);

// retest: the comparison that dotest made, computed again from what it recorded (the fits, which
// may since have been replaced by fits with more replicates, and the AIC file's records), by the
// same code: tables and warnings to rep, the AIC file left alone. The merge of a sharded run's
// parts computes each PROC TEST of the run with it.
TestResult retest(Report& rep, const TestInput& input);

// modeltable: the model table of a comparison: for the models of result, the differences in AICc
// (and QAICc when C was given) from the best, the Akaike weights and the evidence ratios against the
// best, best first, written to the report and kept in result.table.
void modeltable(Report& rep, TestResult& result);

// average: each real parameter, by PIM position, averaged over the models of result that hold
// their fits, with the Akaike weights of the model table (QAICc's when C was given, the variances
// then multiplied by c) and the unconditional standard error of Burnham and Anderson (2002, eq.
// 4.9); written to the report and kept in result.averaged.
void average(Report& rep, TestResult& result);

// AicFile: the AIC file of one PROC TEST with AICSAVE, held from its reading to its writing under an
// exclusive lock (flock) on the file, so that runs saving to one file at the same time take turns,
// each merging what the one before it wrote. Whatever the name is (a symbolic link, a path) the file
// it names is read and written; anything but a regular file is neither read nor written. The lock
// goes with the object; a file that aicread created to hold it, and that nothing was written to, is
// removed then. wait: the seconds aicread waits for another run's lock.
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
};

// aicread: locks the AIC file and appends its records after the models of this run, except those
// whose name is one of them; the table of models grows when they do not fit. True when the file may
// be rewritten: it was read whole, or it does not exist. npar sizes new records, as the memory
// lines count them. False, with a warning, when it could not be read, is not a regular file, stayed
// locked by another run for file.wait seconds, or holds a malformed record (the records before that
// one are merged): a field that is not a number, or not a finite one, is malformed.
bool aicread(Report& rep, Saved& saved, int npar, AicFile& file);

// aicwrite: writes models 1..modnum, with AIC aic[i][1], to the file aicread locked, keeping its
// owner, group and mode: to a new file beside it that then replaces it in one rename, or, where a
// new file cannot keep what the old one has (hard links, an owner it cannot be given), over the old
// one in place. On any failure the old file is left as it was, with a warning; a file that cannot
// be written (no write bit in its mode, or it could not be created) only gets the warning.
void aicwrite(Report& rep, const Saved& saved, AicFile& file, const std::vector<std::array<double, 5>>& aic);

// The same, each on its own: read (then unlock) the file name, or lock it and write it.
bool aicread(Report& rep, Saved& saved, int npar, const std::string& name);
void aicwrite(Report& rep, const Saved& saved, const std::string& name, const std::vector<std::array<double, 5>>& aic);
