// Run driver and input language: statement reader, pre-scan, procedure dispatch, report headings
// and the two reporting routines every other subsystem uses.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

#include "runstate.h"

// Thrown by runerror once its messages are written; the run ends with exit status 1.
struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// runerror: "\n *** ERROR: %s\n" to the report (when open) and the error stream, then FatalError.
[[noreturn]] void runerror(RunState& st, const std::string& text);
// runwarn: " *** WARNING: %s\n" to the report only.
void runwarn(RunState& st, const std::string& text);

// Statement words. word(st, i) is empty text for any i past the last word (or below 1).
const std::string& word(const RunState& st, int i);
bool sameword(const std::string& a, const char* b);  // whole word, case ignored
bool startsword(const std::string& a, const char* prefix);  // prefix, case ignored
std::string upper(std::string text);
int intval(const std::string& text);     // leading sign and digits; anything else gives 0
double realval(const std::string& text);  // usual decimal reading; no number gives 0
// numval: realval of a number the run computes with (a count, covariate, design entry, fixed or
// initial value); a word that reads as infinity or not-a-number ends the run naming the statement.
double numval(RunState& st, const std::string& text);

// getcmd: reads the next statement into words/lstwrd/lststr. 1 when read; 0 at the end of the
// script, with "PROC" "STOP" in words[1..2], lstwrd 0 and cmdeof 1.
int getcmd(RunState& st, FILE* F);
// mindex: 1-based position in text of the first character that belongs to set; 0 if none.
int mindex(const std::string& text, const char* set);

// procnum: procedure number of an upper-cased name, by where its first four letters occur in
// the procedure table; -1 when they do not occur.
int procnum(const std::string& name);
constexpr int proc_model = 1, proc_kastelo = 2, proc_estimate = 3, proc_test = 4, proc_simulate = 5,
              proc_samplesize = 6, proc_title = 7, proc_bmdpar = 8, proc_identf = 9, proc_stop = 10;

// getmax: pre-scan of the whole script for the table sizes; leaves it rewound, carry-over empty.
void getmax(RunState& st, FILE* F);

// title: the text between the first two single quotes of lststr becomes titstr.
void title(RunState& st);
// headng: one page heading on the report.
void headng(RunState& st);
// simlte: the simulation procedure; does no work in this system.
void simlte(RunState& st);

// brantolex: the whole program on argv; returns the exit status.
int brantolex(int argc, char** argv, FILE* out, FILE* err);

// The outcome of a whole run on a script given as text.
struct textrun {
    int status = 1;      // the exit status
    std::string report;  // the report
    std::string out;     // standard output
    std::string err;     // error stream
};
// runtext: the whole program on a script given as text, as the command line would run it, with the
// report and the console captured; the information line names them "(text)" and "(report)".
textrun runtext(const std::string& script);
