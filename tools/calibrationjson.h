// The calibration tool's results as one JSON document, and the merge of the documents of a
// sharded calibration (calibrate --shard K/N --json PART.json, one job of a job array each).
//
// The document: schema "brantolex-calibration", schema_version, program "calibrate", version (the
// program's version text), plan (the options that make the studies; not the threads), then shard
// {part, parts} for a part or merged {parts, documents} for a merge, studies (one record per study
// run: its number from 1, exit status, error text and, for each of its two fits, what the summary
// reads: error return, inversion error, whether the log-likelihood is finite, warnings, the real
// parameters' estimates, standard errors and limits with their PIM cells, the goodness-of-fit
// test, the bootstrap's c-hat and P, the starts' outcome), and, for a whole run or a merge, summary
// (every figure of the tables) and tables (the text calibrate prints). A number that is not finite
// is the text "nan", "inf" or "-inf". Numbers are written to the last bit, so the merge sums the
// same doubles in the same order as the whole run. The text is compact (no line breaks): a study's
// record is about 4 KB.
#pragma once

#include <string>
#include <vector>

#include "calibration.h"

// A calibration document read back.
struct CalibrationDocument {
    std::string path;
    std::string version;
    CalibrationPlan plan;
    int part = 0, parts = 0;             // a part: K and N
    std::vector<StudyOutcome> outcomes;  // by study; ran for those the document holds
};

// calibrationjson: the document of the outcomes that ran; summary and tables for a whole run or a
// merge (summary null: a part). parts > 0: a part's shard; merged not empty: the parts' documents.
std::string calibrationjson(const std::string& version, const CalibrationPlan& plan,
                            const std::vector<StudyOutcome>& outcomes, const Calibration* summary, int part, int parts,
                            const std::vector<std::string>& merged);

// readcalibration: the document in text; false, with why, when it is not one.
bool readcalibration(const std::string& text, CalibrationDocument& doc, std::string& why);

// mergecalibration: the parts of one sharded calibration joined: every study's outcome, in study
// order. Parts of different plans or versions, a part missing or given twice: false, with why
// naming the files.
bool mergecalibration(const std::vector<CalibrationDocument>& parts, std::vector<StudyOutcome>& outcomes,
                      std::vector<std::string>& order, std::string& why);
