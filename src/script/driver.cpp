// brantolex: the run driver. Takes the script and report names from the command line (runtext: a
// script given as text, with scratch streams for the report and the console), pre-scans the script
// to size every table, then runs it procedure by procedure: each statement must be "PROC name ...",
// the name selects a handler by its first four letters, the handler reads its own statements and
// returns with the next procedure statement, and the driver writes the processor time the
// procedure took. The run ends at PROC STOP or at the end of the script.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <new>

#include "../compare/compare.h"
#include "../data/data.h"
#include "../estimate/estimate.h"
#include "limits.h"
#include "script.h"

// Eleven four-letter keys, each followed by a blank; key k begins at offset 5k. The first key is
// lower case, so no upper-cased name selects it: only an empty name lands on number 0.
static const char proctable[] = "xxxx MODE KAST ESTI TEST SIMU SAMP TITL BMDP IDEN STOP ";

int procnum(const std::string& name) {
    std::string key = name.substr(0, 4);
    std::size_t at = std::string(proctable).find(key);
    if (at == std::string::npos) return -1;
    return static_cast<int>((at + 1) / 5);
}

static double cpuseconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The file name of an argument, less its prefix ("I=" or "L=", either case) when it has one.
static std::string argname(const char* arg, char letter) {
    std::string text(arg);
    if (text.size() >= 2 && std::toupper(static_cast<unsigned char>(text[0])) == letter && text[1] == '=')
        return text.substr(2);
    return text;
}

static void startup(RunState& st) {
    st.detail = 1;
    st.npage = 0;
    st.vcopt = 0;
    st.tmem = 0;
    st.maxmod = 0;
    st.cmdeof = 0;
    st.modnum = 0;
    st.debug = 1;
    st.version = std::string("Version 1.0 (") + __DATE__ + ")";
    // The word table counts as its 140 buffers of 80 bytes, as the memory lines have always shown
    // it; the words themselves are held without a limit.
    st.tmem += 140 * 80;
}

static void createmodsav(RunState& st) {
    roomfor(st, "modsav[].ipar", st.npar, maxparameters, "parameters");
    const double recordbytes = sizeof(modsave) + 128.0 + 8.0 * (std::max(st.npar, 0) + 1);
    roomfor(st, "modsav", (st.maxmod + 1.0) * recordbytes, maxtable, "bytes");
    st.modsav.assign(static_cast<std::size_t>(st.maxmod) + 1, modsave{});
    for (int i = 0; i <= st.maxmod; ++i) {
        modsave& rec = st.modsav[i];
        rec.modnam = "SUBMODEL" + std::to_string(i);
        rec.ipar.assign(static_cast<std::size_t>(st.npar > 0 ? st.npar : 0) + 1, 0.0);
        st.tmem += modsave_bytes + 128 + 8 * (static_cast<long>(st.npar) + 1);
    }
    std::fprintf(st.err, " *** INFO-- MODSAVE: memory used:%ld\n", st.tmem);
}

// The tables the run created, released at the end of the script.
static void release(RunState& st) {
    st.n.clear();
    st.obs.clear();
    st.caphis.clear();
    st.icov.clear();
    st.p.clear();
    st.chi = {};
    st.slabel.clear();
    st.modsav.clear();
    st.words.clear();
}

// Runs the script from its first statement; returns the exit status.
static int dispatch(RunState& st, FILE* F) {
    st.tcumul = 0.0;
    st.tstart = cpuseconds();

    getcmd(st, F);
    if (!sameword(word(st, 1), "PROC")) {
        std::fprintf(st.out, "error- PROC statement missing.\n");
        std::fprintf(st.out, "------ %s\n", word(st, 1).c_str());
        return 1;
    }

    while (st.cmdeof == 0) {
        if (!sameword(word(st, 1), "PROC"))
            runerror(st, "expected a PROC statement, found: " + st.lststr);
        st.indent = 1;
        st.debug = sameword(word(st, 3), "DEBUG") ? 1000 : -1;
        if (st.words.size() > 2) st.words[2] = upper(st.words[2]);

        switch (procnum(word(st, 2))) {
        case proc_model:
            model(st, F);
            break;
        case proc_kastelo:
            runerror(st, "\n *** ERROR: KASTELO not implemented in brantolex\n");
        case proc_estimate:
            estmat(st, 1, F);
            break;
        case proc_test:
            dotest(st, F);
            break;
        case proc_simulate:
            simlte(st);
            getcmd(st, F);
            break;
        case proc_samplesize:
            runerror(st, "SAMPLESIZE not implemented in brantolex");
        case proc_title:
            title(st);
            headng(st);
            std::fprintf(st.G, "INPUT--%s\n", st.lststr.c_str());
            getcmd(st, F);
            break;
        case proc_bmdpar:
            runerror(st, "BMDPAR not implemented in brantolex\n");
        case proc_identf:
            runerror(st, "IDENTF not implemented in brantolex\n");
        case proc_stop:
            std::fprintf(st.err, "\n     CPU time in minutes for this job was %8.2f\n", st.tcumul / 60);
            std::fprintf(st.err, "          E X E C U T I O N   S U C C E S S F U L\n");
            std::fprintf(st.G, "\n     CPU time in minutes for this job was %8.2f\n", st.tcumul / 60);
            std::fprintf(st.G, "\n          E X E C U T I O N   S U C C E S S F U L\n");
            return 0;
        default:  // unknown procedure, or an empty name (number 0)
            std::fprintf(st.G, "INPUT--%s\n", st.lststr.c_str());
            runwarn(st, "unknown procedure");
            getcmd(st, F);
            break;
        }

        st.tstop = cpuseconds();
        std::fprintf(st.G, "\n     CPU time in seconds for the last procedure was %8.2f\n", st.tstop - st.tstart);
        st.tcumul += st.tstop - st.tstart;
        st.tstart = st.tstop;
    }

    // End of the script: release what the run created, then the closing line.
    release(st);
    std::fprintf(st.err, "\n          E X E C U T I O N   S U C C E S S F U L\n");
    std::fprintf(st.G, "\n          E X E C U T I O N   S U C C E S S F U L\n");
    return 0;
}

// Opens the script and the report named on the command line. False, with the message written,
// when the run cannot start.
static bool openfiles(RunState& st, int argc, char** argv, FILE*& F) {
    if (argc < 2) {
        std::fprintf(st.err, "\n usage: brantolex infile outfile\n");
        return false;
    }
    std::string infile = argname(argv[1], 'I');
    std::error_code ec;
    F = std::filesystem::is_directory(infile, ec) ? nullptr : std::fopen(infile.c_str(), "r");
    if (!F) {
        std::fprintf(st.err, "\n *** ERROR: input file (%s) not found\n", infile.c_str());
        return false;
    }
    std::string outfile = argc > 2 ? argname(argv[2], 'L') : "brantolex.out";
    // Creating the report would truncate the script before it is read.
    if (std::filesystem::equivalent(infile, outfile, ec)) {
        std::fprintf(st.err, "\n *** ERROR: output file is the input file\n");
        return false;
    }
    st.G = std::fopen(outfile.c_str(), "w");
    if (!st.G) {
        std::fprintf(st.err, "\n *** ERROR: opening output file\n");
        return false;
    }
    std::fprintf(st.err, " *** INFO: infile=%s outfile=%s\n", infile.c_str(), outfile.c_str());
    return true;
}

// The run on an open script and report: the pre-scan, the table of models and the procedures.
static int run(RunState& st, FILE* F) {
    getmax(st, F);
    st.cmdeof = 0;
    createmodsav(st);
    return dispatch(st, F);
}

// Runs body and returns its exit status; a fatal error or exhausted memory gives status 1.
template <class Body>
static int guarded(RunState& st, Body body) {
    try {
        return body();
    } catch (const FatalError&) {
        return 1;
    } catch (const std::bad_alloc&) {
        try {
            runerror(st, "allocating memory for tables");
        } catch (const FatalError&) {
        }
        return 1;
    }
}

int brantolex(int argc, char** argv, FILE* out, FILE* err) {
    RunState st;
    st.out = out;
    st.err = err;
    FILE* F = nullptr;
    int status = guarded(st, [&] {
        startup(st);
        return openfiles(st, argc, argv, F) ? run(st, F) : 1;
    });
    if (F) std::fclose(F);
    if (st.G) std::fclose(st.G);
    std::fflush(out);
    std::fflush(err);
    return status;
}

// All that was written to a scratch stream.
static std::string contents(FILE* f) {
    std::string text;
    if (!f) return text;
    std::fflush(f);
    std::rewind(f);
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    return text;
}

textrun runtext(const std::string& script) {
    textrun result;
    FILE* F = std::tmpfile();
    FILE* files[3] = {std::tmpfile(), std::tmpfile(), std::tmpfile()};  // report, output, errors
    if (F && files[0] && files[1] && files[2] && std::fwrite(script.data(), 1, script.size(), F) == script.size()) {
        std::rewind(F);
        RunState st;
        st.G = files[0];
        st.out = files[1];
        st.err = files[2];
        result.status = guarded(st, [&] {
            startup(st);
            std::fprintf(st.err, " *** INFO: infile=%s outfile=%s\n", "(text)", "(report)");
            return run(st, F);
        });
        result.report = contents(files[0]);
        result.out = contents(files[1]);
        result.err = contents(files[2]);
    } else {
        result.err = "\n *** ERROR: opening output file\n";
    }
    if (F) std::fclose(F);
    for (FILE* f : files)
        if (f) std::fclose(f);
    return result;
}
