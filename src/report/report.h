// Report: the report file, the console streams and the bookkeeping of a run. As a Sink it writes a
// computation's console lines to the console streams. runwarn writes a warning to the report and
// goes on; writefault writes a fault that ended the run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "../core/errors.h"
#include "brantolex/options.h"
#include "brantolex/sink.h"

// A Report whose streams are all empty (nullptr) writes nothing.
struct Report : Sink {
    FILE* G = nullptr;       // the report
    FILE* out = stdout;      // standard output: trace lines
    FILE* err = stderr;      // error stream: errors and warnings
    FILE* info = stderr;     // information and progress lines (the error stream, or nothing when quiet)
    FILE* sink = nullptr;    // where a quiet run's trace goes (nothing), when it is quiet
    std::string name;        // the report's file name, for the message when it cannot be written
    std::string where;       // "script:line" of the statement being read; messages begin with it
    std::string titstr;      // report title from PROC TITLE
    std::string version;     // "Version 1.0 (" build date ")"
    int npage = 0;           // page headings written
    int detail = 1;          // 1: detailed tables are written; never changed
    int debug = 1;           // likelihood calls up to this count write the diagnostic dump
    double tstart = 0.0;     // processor-clock reading at the start of the current procedure
    double tstop = 0.0;      // processor-clock reading at its end
    double tcumul = 0.0;     // seconds of all procedures reported so far
    std::vector<std::string> warned;  // every warning of the run, in order (fits keep theirs)
    int threads = 1;         // threads the refits and differences may use (--threads)
    Defaults defaults = Defaults::classic;  // the run's defaults, decided by the pre-scan before the heading
    bool progressbar = false;  // the current defaults' progress lines (a terminal, or asked for)
    bool terminal = false;     // the progress stream is a terminal: one line rewritten in place
    int counting = 0;          // characters of the progress line on the terminal now (0: none)
    double inputbytes = 0.0;  // the script and the data files read so far: the work a run may ask for grows with them

    void trace(const std::string& text) override;
    void information(const std::string& text) override;
    void progress(const std::string& text) override;
    void warning(const std::string& text) override;
    void count(const std::string& what, long done, long total) override;
    void counted() override;
};

// runwarn: " *** WARNING: %s\n" to the report only, and the text is kept in warned.
void runwarn(Report& rep, const std::string& text);
// scriptwarn: a warning about the script: as runwarn, the text preceded by where the statement
// stands, and also on the error stream.
void scriptwarn(Report& rep, const std::string& text);

// writefault: a fault that ends the run, as runerror and internalerror describe it: its warning
// first (to the report), then "\n *** ERROR: %s\n" with the text preceded by where the statement
// being read stands ("study.inp:12: "), or for an internal error "\n *** INTERNAL ERROR %s\n" with
// the routine, the value found and the place; to the report (when open) and the error stream.
void writefault(Report& rep, const FatalError& fault);

// reportwritten: flushes the report; false when any write to it has failed so far.
bool reportwritten(Report& rep);
// reportfailure: the error-stream message for a report that could not be written, naming the file
// and the system's reason.
void reportfailure(Report& rep, int errnum);
