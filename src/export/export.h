// The results of a run beside the report: one JSON document, CSV tables for spreadsheets, and
// figures. Each reads the run's log (core/results.h) and derives nothing the fits did not produce
// but what the exports add by definition (AICc of each fit, limits on the logit scale).
#pragma once

#include <string>

#include <vector>

#include "../core/errors.h"
#include "../core/staged.h"
#include "brantolex/results.h"
#include "brantolex/study.h"


// The version of the JSON document's layout, written into it; raised whenever the layout changes
// (a field added, changed in meaning or gone), the change listed in json.cpp's comment and the
// guide. A reader ignores fields it does not know, so a version that only added fields reads as
// the one before.
constexpr int json_schema_version = 3;

// recordname: "capture" or "animal", the observation model of the sex as the exports name it.
inline const char* recordname(SexRecord record) { return record == SexRecord::animal ? "animal" : "capture"; }

// runlog: the log of a run on study, no fits or comparisons in it yet: its occasions, cohorts,
// animals and listed cells.
Runlog runlog(const Study& study);

// jsontext: the results of the run as one JSON document.
std::string jsontext(const Runlog& log, const RunInfo& info);
// Every writer below stages its files in staged (core/staged.h), and commit puts them into place
// together once every export is written; without staged, a writer commits its own at once.

// writejson: the results of the run as one JSON document at path. A file that cannot be written
// ends the run through runerror (FatalError) naming it and the reason.
void writejson(const Runlog& log, const RunInfo& info, const std::string& path,
               Staged* staged = nullptr);

// A results document read back (readjson): the run's information and its log, every number as the
// run computed it.
struct Document {
    std::string path;     // the file it was read from
    int schema_version = 0;
    RunInfo info;
    Runlog log;
};

// readjson: the document at path, as writejson wrote it; false, with why, when it cannot be read or
// is not such a document.
bool readjson(const std::string& path, Document& doc, std::string& why);

// mergeparts: the parts of one sharded run joined into the log the whole run would have made:
// every bootstrap's deviances in replicate order and its figures (bootsummary), every STARTS=
// model's starts and the fit of the part holding the best start (beststart), and every PROC TEST
// computed again from the joined fits (retest). Parts of different runs, a part missing and a part
// given twice end the merge through runerror naming the files. parts: as read, in any order.
Runlog mergeparts(const std::vector<Document>& parts);

// merge: brantolex merge: reads the part documents, joins them (mergeparts) and writes the JSON
// document (json, when not empty) and the CSV tables (csvdir, when not empty) that the whole run
// writes. Failures end it through runerror.
void merge(const std::vector<std::string>& paths, const std::string& json, const std::string& csvdir);

// writecsv: models.csv, estimates.csv and, when a PROC TEST averaged, averages.csv, and when a fit
// had PREDICT statements, predictions.csv, in folder dir
// (created when missing). The tables are written into a new folder beside dir that then takes its
// place, so dir holds one run's tables, whole: an averages.csv of an earlier run goes with the
// rest. A dir that holds anything but those tables is refused (csvfolder). Failures as writejson's.
void writecsv(const Runlog& log, const std::string& dir, Staged* staged = nullptr);
// The tables a CSV folder may hold.
inline const char* const csvtables[] = {"models.csv", "estimates.csv", "averages.csv", "predictions.csv"};
// csvfolder: whether dir can take the tables: it does not exist yet, or is a folder that holds
// nothing but them. False with why (naming the first other entry, or the reason) when not.
bool csvfolder(const std::string& dir, std::string& why);

// stagetext: text as the file path (what: "JSON file" for messages), staged. commit: what staged
// holds put into place; a failure ends the run through runerror naming the file and the reason.
void stagetext(const std::string& path, const std::string& text, const std::string& what,
               Staged* staged = nullptr);
void commit(Staged& staged);

// The figure library: cairo's functions, from a plugin loaded only when figures are asked for.
struct PlotsApi;
// The plugin's file name: beside the program (as built) or in ../lib/brantolex (as installed).
constexpr const char* plots_plugin = "brantolex-plots.so";

// loadplots: the figure library; null, with why (naming the file and the places
// looked in), when it cannot be loaded.
const PlotsApi* loadplots(std::string& why);

// writeplots: for every fit a figure of its real parameters by occasion (a panel for each of PHI,
// P, PI and DLTA, a line for each sex, the limits as bars) and, for every PROC TEST, a figure of
// the model weights; each as SVG and PNG in folder dir (created when missing), drawn through api
// (loadplots). Failures as writejson's. A fit on the current defaults leaves out the nuisance panels
// (PI, and DLTA when it is fixed at 1) unless nuisance, draws a parameter shared by every occasion
// once, draws no bars for parameters set aside, and warns in the figure only of a fit that did not
// converge.
void writeplots(const PlotsApi& api, const Runlog& log, const std::string& dir, Staged* staged = nullptr,
                bool nuisance = false);

// logitlimits: the 95% limits of a probability estimate with standard error se computed on the
// logit scale and transformed back, inside 0..1: logit(estimate) -+ 1.96 se / (estimate (1 -
// estimate)). False (limits unchanged) when the estimate is not strictly inside 0..1 or se is not
// a finite number.
bool logitlimits(double estimate, double se, double& lower, double& upper);
