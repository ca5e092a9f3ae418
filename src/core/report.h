// Report: the report file, the console streams and the bookkeeping of a run that every layer
// writes to, with the only ways out of a routine that meets a fault: runerror for what a script
// can cause, internalerror for states no script can reach. runwarn writes a warning and goes on.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

// A Report whose streams are all empty (nullptr) writes nothing: the refits of multiple starts and
// of the bootstrap run on such a one.
struct Report {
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
    long tmem = 0;           // bytes of the tables created so far (informational)
    double tstart = 0.0;     // processor-clock reading at the start of the current procedure
    double tstop = 0.0;      // processor-clock reading at its end
    double tcumul = 0.0;     // seconds of all procedures reported so far
    std::vector<std::string> warned;  // every warning of the run, in order (fits keep theirs)
    int threads = 1;         // threads the refits and differences may use (--threads)
    double inputbytes = 0.0;  // the script and the data files read so far: the work a run may ask for grows with them
};

// Thrown by runerror once its messages are written; the run ends with exit status 1.
struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Thrown by internalerror: a state that no script can reach. The run ends with exit status 1.
struct InternalError : FatalError {
    using FatalError::FatalError;
};

// runerror: "\n *** ERROR: %s\n" to the report (when open) and the error stream, the text
// preceded by where the statement being read stands ("study.inp:12: "), then FatalError.
[[noreturn]] void runerror(Report& rep, const std::string& text);
// runwarn: " *** WARNING: %s\n" to the report only, and the text is kept in warned.
void runwarn(Report& rep, const std::string& text);
// scriptwarn: a warning about the script: as runwarn, the text preceded by where the statement
// stands, and also on the error stream.
void scriptwarn(Report& rep, const std::string& text);
// internalerror: "\n *** INTERNAL ERROR in %s: %s\n" naming the routine and the value found, to the
// report and the error stream, then InternalError.
[[noreturn]] void internalerror(Report& rep, const char* routine, const std::string& what);

// reportwritten: flushes the report; false when any write to it has failed so far.
bool reportwritten(Report& rep);
// reportfailure: the error-stream message for a report that could not be written, naming the file
// and the system's reason.
void reportfailure(Report& rep, int errnum);
