// The run driver: the procedures of a script dispatched in turn, PROC ESTIMATE as one call, the
// report headings, and the program on its command line or on a script given as text.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../script/script.h"
#include "runstate.h"

// startup: the start-up values of a run, the version text and the word table's memory count.
void startup(RunState& st);
// prescan: the pre-scan of the open script rd.F and the table of models it sizes; the script is
// left rewound.
void prescan(RunState& st);
// run: prescan, then the procedures of the script; atend runs once the script has ended normally,
// before the closing lines. Returns the exit status; a fatal error throws FatalError with its
// messages written.
int run(RunState& st, const std::function<void()>& atend = {});

// loaded: PROC MODEL has read the study: a new table of models, and the study's figures in the log.
void loaded(RunState& st);

// estmat: PROC ESTIMATE with its statement in st.rd: reads the model (startfit), fits it
// (runfit) and saves the result as the next model. Returns with the next procedure statement.
void estmat(RunState& st);
// startfit: the statement stage: echo, the model's record and name, the defaults, the options and
// the sub-statements, into st.opt and st.model.
void startfit(RunState& st);
// runfit: the fit of the model read into st (fitmodel) and its report; a fault has the report
// written as far as the fit came, and is thrown on.
FitResult runfit(RunState& st);

// title: the text between the first two single quotes of the statement becomes the title.
void title(Report& rep, const std::string& lststr);
// headng: one page heading on the report; the first adds the history and the table maxima of the
// cohorts nclass (the pre-scan's, or the study's once it is read).
void headng(Report& rep, Sizes& sizes, const std::vector<int>& nclass);
// runheading: the current defaults' heading at the top of the report: brantolex, its version, the
// date and the defaults that run. titleline: the title of PROC TITLE under it.
void runheading(Report& rep);
void titleline(Report& rep);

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
// report and the console captured; the information line names them "(text)" and "(report)", and
// messages name the script's lines as name's (none when name is empty). threads: as --threads
// (0: every processor).
textrun runtext(const std::string& script, const std::string& name = "", int threads = 0);

// The most parts a run may be sharded into (--shard K/N).
constexpr int maxshards = 1000000;
// shardvalue: --shard's value "K/N" (whole numbers, 1 <= K <= N <= maxshards) into shard; false
// when it is not one.
bool shardvalue(const std::string& text, Shard& shard);
// datadigest: the SHA-256 of the data of study, cell by cell (history, count, covariates) with the
// covariates' names: the same for the same data from history lines or from a file.
std::string datadigest(const Study& study);

// What a run reads and writes, by the names given: the check that no output is an input or another
// output (clash.cpp).
struct RunFiles {
    std::string script, report, json, csv, plots;  // empty: not written
    std::vector<std::string> data;   // the data files of DATA= (read against the script's folder)
    std::vector<std::string> occasions;  // the occasions tables of OCCASIONS= (read as DATA= files are)
    std::vector<std::string> aic;    // the AIC files of PROC TEST AICSAVE= (read and written)
    std::vector<std::string> parts;  // brantolex merge: the parts' documents
};
// scriptfiles: the data and AIC files that the script's text names, added to files (files.script
// is the script's name, against whose folder DATA= names are read).
void scriptfiles(const std::string& text, RunFiles& files);
// clash: the message naming the first output that is an input or another output (or lies inside
// the CSV folder, or has a figure's name in the figures folder); empty when there is none.
std::string clash(const RunFiles& files);
// samefile: whether two names are one file: the same device and inode when both exist, else the
// same place once made absolute with their links resolved.
bool samefile(const std::string& a, const std::string& b);

// guarded: runs body and returns its exit status; a fatal error, an internal error, exhausted
// memory or any other exception gives status 1 with a message.
int guarded(Report& rep, const std::function<int()>& body);
