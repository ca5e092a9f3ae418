// brantolex [options] infile [outfile]: the command line, read by CLI11 (the one file that knows
// it). The script and report names may carry their "I=" and "L=" prefixes; the report defaults to
// brantolex.out. --help, --version, --quiet (no console trace; the report is the same), and the
// exports --json FILE, --csv DIR and --plots DIR, written after a run that ended normally. The
// script is read once, whole, into memory, and the run reads it from there: a pipe or a FIFO reads
// as a file does. A script that cannot be opened or read, a report that cannot be created, or a
// report path that is the script itself or the AIC file of one of its PROC TEST statements ends the
// run before anything is written, naming the path and the system's reason; so does any output that
// is an input or another output (clash.cpp), a value of --json, --csv or --plots that begins with
// "-" (an option whose value was forgotten), and a third file name. The exports are staged and put
// into place together as the run's last step (core/staged.h). --shard K/N runs part K
// of N of every STARTS= and BOOTSTRAP= (a job of a job array) and needs --json, where the part's
// replicates are kept; brantolex merge --json OUT [--csv DIR] PART.json ... joins the parts.
#include <CLI/CLI.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "../core/digest.h"
#include "../core/openwrite.h"
#include "../core/limits.h"
#include "../core/textf.h"
#include "../export/export.h"
#include "driver.h"

#ifndef BRANTOLEX_GUIDE
#define BRANTOLEX_GUIDE "share/doc/brantolex/guide.md"
#endif

namespace {

// The file name of an argument, less its prefix ("I=" or "L=", either case) when it has one.
std::string argname(const std::string& text, char letter) {
    if (text.size() >= 2 && std::toupper(static_cast<unsigned char>(text[0])) == letter && text[1] == '=')
        return text.substr(2);
    return text;
}

// The whole of an open file; false, with errno set, when it cannot be read.
// A device that never ends (/dev/zero) is stopped at maxinput bytes: EFBIG.
bool readall(FILE* f, std::string& text) {
    char buffer[65536];
    std::size_t got;
    errno = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        text.append(buffer, got);
        if (static_cast<double>(text.size()) > maxinput) {
            errno = EFBIG;
            return false;
        }
    }
    return !std::ferror(f);
}

// The options that take a file or a folder: a value that begins with "-" is an option whose value
// was forgotten (--plots --json r.json ...), not a name. The message when one of args has such a
// value, else empty.
std::string pathvalues(const std::vector<std::string>& args, bool plots) {
    static const std::pair<const char*, const char*> all[] = {
        {"--json", "a file name"}, {"--csv", "a folder name"}, {"--plots", "a folder name"}};
    for (std::size_t i = 0; i < args.size(); ++i)
        for (const auto& [option, what] : all) {
            const std::string o = option;
            if (o == "--plots" && !plots) continue;
            std::string value;
            if (args[i] == o) {
                if (i + 1 >= args.size()) break;  // CLI11 says that the value is missing
                value = args[i + 1];
            } else if (args[i].compare(0, o.size() + 1, o + "=") == 0) {
                value = args[i].substr(o.size() + 1);
            } else {
                continue;
            }
            if (!value.empty() && value[0] == '-')
                return o + " needs " + what + ", but \"" + value + "\" follows it (a name that begins with \"-\" is "
                       "written ./" + value + ")";
        }
    return "";
}

// Opens the script, reads it into text (which the reader's memory stream then reads), and opens
// the report. False, with the message written, when the run cannot start.
bool openfiles(RunState& st, std::string& text, RunFiles& files) {
    Report& rep = st.rep;
    const std::string& infile = files.script;
    const std::string& outfile = files.report;
    std::error_code ec;
    if (std::filesystem::is_directory(infile, ec)) {
        std::fprintf(rep.err, "\n *** ERROR: input file (%s) is a folder\n", infile.c_str());
        return false;
    }
    errno = 0;
    FILE* F = std::fopen(infile.c_str(), "r");
    if (!F) {
        const int errnum = errno;
        struct stat there;
        if (errnum == ENOENT && ::stat(infile.c_str(), &there) != 0)
            std::fprintf(rep.err, "\n *** ERROR: input file (%s) not found\n", infile.c_str());
        else
            std::fprintf(rep.err, "\n *** ERROR: input file (%s) cannot be read: %s\n", infile.c_str(),
                         std::strerror(errnum));
        return false;
    }
    const bool read = readall(F, text);
    const int errnum = errno;
    std::fclose(F);
    if (!read && errnum == EFBIG) {
        std::fprintf(rep.err, "\n *** ERROR: input file (%s) is larger than %.0f bytes, the most a script may hold\n",
                     infile.c_str(), maxinput);
        return false;
    }
    if (!read) {
        std::fprintf(rep.err, "\n *** ERROR: input file (%s) cannot be read: %s\n", infile.c_str(),
                     std::strerror(errnum ? errnum : EIO));
        return false;
    }
    errno = 0;
    st.rd.F = fmemopen(text.data(), text.size(), "r");
    if (!st.rd.F) {
        std::fprintf(rep.err, "\n *** ERROR: input file (%s) cannot be read: %s\n", infile.c_str(),
                     std::strerror(errno));
        return false;
    }
    st.rd.name = infile;
    rep.inputbytes = static_cast<double>(text.size());
    // Nothing is written over the script, a data file or an AIC file, or over another output.
    scriptfiles(text, files);
    if (const std::string why = clash(files); !why.empty()) {
        std::fprintf(rep.err, "\n *** ERROR: %s\n", why.c_str());
        return false;
    }
    if (std::string why; !files.csv.empty() && !csvfolder(files.csv, why)) {
        std::fprintf(rep.err, "\n *** ERROR: %s\n", why.c_str());
        return false;
    }
    errno = 0;
    rep.G = openwrite(outfile);
    if (!rep.G) {
        std::fprintf(rep.err, "\n *** ERROR: opening output file (%s): %s\n", outfile.c_str(), whyfailed(errno).c_str());
        return false;
    }
    rep.name = outfile;
    std::fprintf(rep.info, " *** INFO: infile=%s outfile=%s\n", infile.c_str(), outfile.c_str());
    return true;
}

// Flushes and closes the report; a report that did not reach its file turns a success into a
// failure.
int closereport(Report& rep, int status) {
    if (!rep.G) return status;
    bool written = reportwritten(rep);
    int errnum = errno;
    if (std::fclose(rep.G) != 0 && written) {
        written = false;
        errnum = errno;
    }
    rep.G = nullptr;
    if (!written && status == 0) {
        reportfailure(rep, errnum);
        return 1;
    }
    return status;
}

// brantolex merge: the parts of a sharded run joined into the whole run's JSON document and tables.
int mergecommand(int argc, char** argv, FILE* out, FILE* err) {
    CLI::App app("brantolex merge joins the JSON documents that the parts of a sharded run wrote (brantolex --shard "
                 "K/N --json PART.json ...) into the document and tables that the whole run writes.",
                 "brantolex merge");
    std::string json, csvdir;
    std::vector<std::string> parts;
    app.add_option("--json", json, "write the whole run's JSON document to FILE")->type_name("FILE");
    app.add_option("--csv", csvdir, "write the whole run's models.csv, estimates.csv (and averages.csv, predictions.csv) into DIR")
        ->type_name("DIR");
    app.add_option("parts", parts, "the parts' JSON documents, one for each of 1..N")->required();
    if (const std::string why = pathvalues(std::vector<std::string>(argv + 2, argv + argc), false);
        !why.empty()) {
        std::fprintf(err, "\n *** ERROR: merge: %s\n", why.c_str());
        return 1;
    }
    try {
        app.parse(argc - 1, argv + 1);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), out);
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(err, "\n *** ERROR: merge: %s (brantolex merge --help shows the usage)\n", e.what());
        return 1;
    }
    if (json.empty() && csvdir.empty()) {
        std::fprintf(err, "\n *** ERROR: merge: nothing to write: give --json FILE, --csv DIR or both\n");
        return 1;
    }
    RunFiles files;
    files.json = json;
    files.csv = csvdir;
    files.parts = parts;
    std::string why = clash(files);
    if (why.empty() && !csvdir.empty()) csvfolder(csvdir, why);
    if (!why.empty()) {
        std::fprintf(err, "\n *** ERROR: merge: %s\n", why.c_str());
        return 1;
    }
    Report rep;
    rep.out = out;
    rep.err = rep.info = err;
    const int status = guarded(rep, [&] {
        merge(parts, json, csvdir);
        return 0;
    });
    std::fflush(out);
    std::fflush(err);
    return status;
}

}  // namespace

int brantolex(int argc, char** argv, FILE* out, FILE* err) {
    RunState st;
    st.rep.out = out;
    st.rep.err = st.rep.info = err;
    startup(st);

    if (argc < 2) {
        std::fprintf(err, "\n usage: brantolex infile outfile\n");
        return 1;
    }
    if (std::strcmp(argv[1], "merge") == 0) return mergecommand(argc, argv, out, err);
    std::string infile, outfile = "brantolex.out", json, csvdir, plotdir;
    bool quiet = false;
    CLI::App app("brantolex fits two-sex capture-recapture models from a script and writes the report to outfile.",
                 "brantolex");
    app.add_option("infile", infile, "the script (may be written I=name)")->required();
    app.add_option("outfile", outfile, "the report, created anew (may be written L=name; default brantolex.out)");
    app.add_flag("-q,--quiet", quiet, "no console trace: only errors and warnings; the report is the same");
    int threads = 0;
    app.add_option("--threads", threads, "threads for refits and differences (default: all processors)")
        ->check(CLI::Range(1, 1024));
    app.add_option("--json", json, "write the results as one JSON document to FILE")->type_name("FILE");
    app.add_option("--csv", csvdir, "write models.csv, estimates.csv (and averages.csv, predictions.csv) into folder DIR")
        ->type_name("DIR");
    app.add_option("--plots", plotdir, "draw figures of the estimates and model weights (SVG and PNG) into DIR")
        ->type_name("DIR");
    std::string defaults;
    app.add_option("--defaults", defaults,
                   "current or classic: the defaults of every fit and test, whatever the script (by default a "
                   "script that reads a data file or has MODEL statements runs with the current ones)")
        ->check(CLI::IsMember({"current", "classic"}, CLI::ignore_case));
    bool nuisance = false;
    app.add_flag("--plots-nuisance", nuisance,
                 "with --plots, draw the sex proportion and a sexing fixed at 1 too (the current defaults leave them "
                 "out)");
    bool progress = false;
    app.add_flag("--progress", progress,
                 "the counts of long steps (starts, bootstrap) on the error stream even when it is not a terminal, "
                 "a few lines a step");
    std::string shard;
    app.add_option("--shard", shard,
                   "run part K of N (1 <= K <= N) of every STARTS= and BOOTSTRAP= and write it with --json; "
                   "brantolex merge joins the parts")
        ->type_name("K/N");
    app.set_version_flag("-V,--version", "brantolex " + st.rep.version);
    app.footer(std::string("brantolex merge --json FILE [--csv DIR] PART.json ... joins the parts of a sharded run.\n") +
               "The user's guide: docs/guide.md of the source, installed as " + BRANTOLEX_GUIDE + ".");
    std::vector<std::string> extra;  // further arguments: refused
    app.add_option("extra", extra)->group("");
    if (const std::string why = pathvalues(std::vector<std::string>(argv + 1, argv + argc), true);
        !why.empty()) {
        std::fprintf(err, "\n *** ERROR: %s\n", why.c_str());
        return 1;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        std::fputs(app.help().c_str(), out);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::fprintf(out, "%s\n", e.what());
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(err, "\n *** ERROR: %s (brantolex --help shows the usage)\n", e.what());
        return 1;
    }

    if (!extra.empty()) {
        std::string names;
        for (const std::string& e : extra) names += " " + e;
        std::fprintf(err, "\n *** ERROR: more files named than a script and its report:%s\n usage: brantolex "
                          "[options] infile [outfile] (brantolex --help shows the options)\n",
                     names.c_str());
        return 1;
    }
    if (!shard.empty()) {
        if (!shardvalue(shard, st.opt.shard)) {
            std::fprintf(err, "\n *** ERROR: --shard %s: give the part as K/N, whole numbers with 1 <= K <= N <= %d "
                              "(--shard 2/4: the second of four parts)\n",
                         shard.c_str(), maxshards);
            return 1;
        }
        if (json.empty()) {
            std::fprintf(err, "\n *** ERROR: --shard %s writes the part's replicates only to the JSON document: give "
                              "--json FILE\n",
                         shard.c_str());
            return 1;
        }
    }
    // The figure library is loaded before the run, so that a missing one stops it before any work.
    const PlotsApi* plots = nullptr;
    if (!plotdir.empty()) {
        std::string why;
        plots = loadplots(why);
        if (!plots) {
            std::fprintf(err, "\n *** ERROR: --plots %s: the figures cannot be drawn: %s\n", plotdir.c_str(),
                         why.c_str());
            return 1;
        }
    }
    if (threads > 0) st.rep.threads = threads;
    if (!defaults.empty())
        st.forced = static_cast<int>(defaults[1] == 'u' || defaults[1] == 'U' ? Defaults::current : Defaults::classic);
    st.rep.terminal = !quiet && isatty(fileno(err));
    st.rep.progressbar = progress || st.rep.terminal;
    FILE* sink = nullptr;
    if (quiet) {
        sink = std::fopen("/dev/null", "w");
        if (sink) st.rep.out = st.rep.info = st.rep.sink = sink;
    }
    const std::string script = argname(infile, 'I'), report = argname(outfile, 'L');
    std::string text;  // the script, read whole; the reader's stream reads it
    int status = guarded(st.rep, [&] {
        RunFiles files;
        files.script = script;
        files.report = report;
        files.json = json;
        files.csv = csvdir;
        files.plots = plotdir;
        if (!openfiles(st, text, files)) return 1;
        st.log.script = sha256(text);
        const Shard& part = st.opt.shard;
        if (part.sharded()) {
            const std::string line = textf(" *** INFO: part %d of %d of a sharded run (--shard %d/%d): of every STARTS= "
                                           "and BOOTSTRAP=, the replicates i (from 0) with i mod %d = %d; brantolex "
                                           "merge joins the parts\n",
                                           part.part, part.parts, part.part, part.parts, part.parts, part.part - 1);
            std::fputs(line.c_str(), st.rep.G);
            std::fputs(line.c_str(), st.rep.info);
        }
        // The results beside the report, once the script has ended normally.
        return run(st, [&] {
            const RunInfo info{st.rep.version, script, report, part, {}};
            st.rep.where.clear();
            // Each written beside its place, then all put into place together.
            Staged staged;
            if (!json.empty()) writejson(st.log, info, json, &staged);
            if (!csvdir.empty()) writecsv(st.log, csvdir, &staged);
            if (plots) writeplots(*plots, st.log, plotdir, &staged, nuisance);
            commit(staged);
        });
    });
    if (st.rd.F) std::fclose(st.rd.F);
    status = closereport(st.rep, status);
    std::fflush(out);
    std::fflush(err);
    if (sink) std::fclose(sink);
    return status;
}
