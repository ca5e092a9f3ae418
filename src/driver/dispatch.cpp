// The run driver: start-up, the pre-scan that sizes every table, then the script procedure by
// procedure: each statement must be "PROC name ...", the name selects a handler by its first four
// letters, the handler reads its own statements and returns with the next procedure statement,
// and the driver writes the processor time the procedure took. The run ends at PROC STOP or at
// the end of the script. After every procedure the report is flushed: a report that could not be
// written ends the run with exit status 1.
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <new>
#include <thread>

#include "../core/limits.h"
#include "../core/textf.h"
#include "../export/export.h"
#include "../script/script.h"
#include "driver.h"

namespace {

double cpuseconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

void createmodsav(RunState& st) {
    const int npar = st.sizes.npar;
    roomfor("modsav[].ipar", npar, maxparameters, "parameters");
    const double recordbytes = sizeof(modsave) + 128.0 + 8.0 * (std::max(npar, 0) + 1);
    roomfor("modsav", (st.sizes.maxmod + 1.0) * recordbytes, maxtable, "bytes");
    st.saved.modsav.assign(static_cast<std::size_t>(st.sizes.maxmod) + 1, modsave{});
    for (int i = 0; i <= st.sizes.maxmod; ++i) {
        st.saved.modsav[i].modnam = "SUBMODEL" + std::to_string(i);
        // Each record has always counted a parameter vector of NPAR + 1, which no procedure uses.
        st.rep.tmem += modsave_bytes + 128 + 8 * (static_cast<long>(npar) + 1);
    }
    st.rep.information(textf(" *** INFO-- MODSAVE: memory used:%ld\n", st.rep.tmem));
}

// The warning for a procedure name that selects nothing, with the procedure it is one edit away
// from.
void unknownprocedure(Report& rep, const std::string& name) {
    std::string near = closest(name, {"MODEL", "ESTIMATE", "TEST", "TITLE", "STOP", "SIMULATE"});
    std::string text = name.empty() ? "unknown procedure" : "unknown procedure " + name;
    if (!near.empty()) text += ": did you mean PROC " + near + "?";
    scriptwarn(rep, text);
}

// PROC DEFAULTS CURRENT | CLASSIC: the pre-scan has made the choice; here the statement is checked.
void defaults(const Reader& rd, bool atstart) {
    const std::string& which = word(rd, 3);
    if (!sameword(which, "CURRENT") && !sameword(which, "CLASSIC"))
        runerror("PROC DEFAULTS takes CURRENT or CLASSIC, found " + (which.empty() ? std::string("nothing") : which) +
                 " in: " + rd.stmt);
    if (!atstart)
        runerror("PROC DEFAULTS must be the first statement of the script: the defaults are chosen once, before "
                 "the first procedure runs");
    if (rd.lstwrd > 3) runerror("PROC DEFAULTS takes one word, CURRENT or CLASSIC, in: " + rd.stmt);
}

// A report that could not be written: the message names the file and the reason.
int unwritten(RunState& st) {
    reportfailure(st.rep, errno);
    return 1;
}

// Runs the script from its first statement; returns the exit status. atend runs when the script
// has ended normally, before the closing lines.
int dispatch(RunState& st, const std::function<void()>& atend) {
    Report& rep = st.rep;
    Reader& rd = st.rd;
    rep.tcumul = 0.0;
    rep.tstart = cpuseconds();

    getcmd(rd, rep);
    if (!sameword(word(rd, 1), "PROC")) {
        // On standard output, as the run has always written it; on the error stream when it is quiet.
        FILE* to = rep.out == rep.sink ? rep.err : rep.out;
        std::fprintf(to, "error- PROC statement missing.\n");
        std::fprintf(to, "------ %s\n", word(rd, 1).c_str());
        return 1;
    }

    const bool current = rep.defaults == Defaults::current;
    if (current) runheading(rep);
    bool first = true;
    while (rd.cmdeof == 0) {
        if (!sameword(word(rd, 1), "PROC")) runerror("expected a PROC statement, found: " + rd.stmt);
        const bool atstart = first;
        first = false;
        rd.indent = 1;
        rep.debug = sameword(word(rd, 3), "DEBUG") ? 1000 : -1;
        if (rd.words.size() > 2) rd.words[2] = upper(rd.words[2]);

        // With the current defaults every procedure's statement is echoed as it runs: those that do
        // not echo their own are echoed here.
        const int proc = procnum(word(rd, 2));
        if (current && (proc == proc_test || proc == proc_stop || proc == proc_simulate))
            std::fprintf(rep.G, "\nINPUT--%s\n", rd.lststr.c_str());
        switch (proc) {
        case proc_model:
            model(rd, rep, st.sizes, st.study);
            loaded(st);
            break;
        case proc_kastelo:
            runerror("\n *** ERROR: KASTELO not implemented in brantolex\n");
        case proc_estimate:
            estmat(st);
            break;
        case proc_test:
            st.log.tests.push_back(dotest(rd, rep, st.study, st.sizes.npar, st.saved, !st.opt.shard.sharded()));
            break;
        case proc_simulate:  // the simulation procedure does no work in this system
            getcmd(rd, rep);
            break;
        case proc_samplesize:
            runerror("SAMPLESIZE not implemented in brantolex");
        case proc_defaults:
            std::fprintf(rep.G, "INPUT--%s\n", rd.lststr.c_str());
            defaults(rd, atstart);
            getcmd(rd, rep);
            break;
        case proc_title:
            title(rep, rd.lststr);
            if (current)
                titleline(rep);
            else
                headng(rep, st.sizes, st.study.nyrs != 0 ? st.study.nclass : st.sizes.nclass);
            std::fprintf(rep.G, "INPUT--%s\n", rd.lststr.c_str());
            getcmd(rd, rep);
            break;
        case proc_bmdpar:
            runerror("BMDPAR not implemented in brantolex\n");
        case proc_identf:
            runerror("IDENTF not implemented in brantolex\n");
        case proc_stop:
            if (atend) atend();
            std::fprintf(rep.G, "\n     CPU time in minutes for this job was %8.2f\n", rep.tcumul / 60);
            std::fprintf(rep.G, "\n          E X E C U T I O N   S U C C E S S F U L\n");
            if (!reportwritten(rep)) return unwritten(st);
            std::fprintf(rep.info, "\n     CPU time in minutes for this job was %8.2f\n", rep.tcumul / 60);
            std::fprintf(rep.info, "          E X E C U T I O N   S U C C E S S F U L\n");
            return 0;
        default:  // unknown procedure, or an empty name (number 0)
            std::fprintf(rep.G, "INPUT--%s\n", rd.lststr.c_str());
            unknownprocedure(rep, word(rd, 2));
            getcmd(rd, rep);
            break;
        }

        rep.tstop = cpuseconds();
        std::fprintf(rep.G, "\n     CPU time in seconds for the last procedure was %8.2f\n", rep.tstop - rep.tstart);
        rep.tcumul += rep.tstop - rep.tstart;
        rep.tstart = rep.tstop;
        if (!reportwritten(rep)) return unwritten(st);
    }

    // End of the script: the tables go with the run state; the closing line.
    if (atend) atend();
    std::fprintf(rep.G, "\n          E X E C U T I O N   S U C C E S S F U L\n");
    if (!reportwritten(rep)) return unwritten(st);
    std::fprintf(rep.info, "\n          E X E C U T I O N   S U C C E S S F U L\n");
    return 0;
}

}  // namespace

void startup(RunState& st) {
    st.rep.detail = 1;
    st.rep.npage = 0;
    st.opt.vcopt = VcMethod::standard;
    st.rep.tmem = 0;
    st.sizes.maxmod = 0;
    st.rd.cmdeof = 0;
    st.saved.modnum = 0;
    st.rep.debug = 1;
    st.rep.threads = std::max(1u, std::thread::hardware_concurrency());
    st.rep.version = std::string("Version 1.0 (") + __DATE__ + ")";
    // The word table counts as its 140 buffers of 80 bytes, as the memory lines have always shown
    // it; the words themselves are held without a limit.
    st.rep.tmem += 140 * 80;
}

void loaded(RunState& st) {
    st.saved.modnum = 0;
    const Runlog study = runlog(st.study);
    st.log.occasions = study.occasions;
    st.log.cohorts = study.cohorts;
    st.log.cells = study.cells;
    st.log.animals = study.animals;
    st.log.sexrecord = study.sexrecord;
    st.log.lost = study.lost;
    st.log.firstyear = st.study.firstyear;
    st.log.data.push_back(datadigest(st.study));
}

void prescan(RunState& st) {
    getmax(st.rd, st.rep, st.sizes);
    // Once for the run, before the heading: --defaults, else PROC DEFAULTS at the top of the script,
    // else the current defaults for a script that reads a data file or has a MODEL statement.
    if (st.forced >= 0)
        st.rep.defaults = static_cast<Defaults>(st.forced);
    else if (st.sizes.asked == 1 || st.sizes.asked == 2)
        st.rep.defaults = st.sizes.asked == 1 ? Defaults::current : Defaults::classic;
    else
        st.rep.defaults = st.sizes.newkind ? Defaults::current : Defaults::classic;
    st.log.defaults = st.rep.defaults;
    st.rd.cmdeof = 0;
    createmodsav(st);
}

int run(RunState& st, const std::function<void()>& atend) {
    prescan(st);
    return dispatch(st, atend);
}

int guarded(Report& rep, const std::function<int()>& body) {
    try {
        return body();
    } catch (const FatalError& e) {
        writefault(rep, e);
        return 1;
    } catch (const std::bad_alloc&) {
        writefault(rep, FatalError("allocating memory for tables"));
        return 1;
    } catch (const std::exception& e) {
        writefault(rep, InternalError(std::string("in the run: ") + e.what()));
        return 1;
    } catch (...) {
        return 1;
    }
}
