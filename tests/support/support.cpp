/*
 * Scripts are either parsed in this process by the program's own functions, from a scratch file
 * put in st.rd.F, or run by the built program through the shell. In process the order is startup,
 * pre-scan, PROC MODEL, loaded, then bindlikelihood, each step working on the RunState the earlier
 * ones left. Output goes to memory streams, to the shared sink or, for the built program, to files
 * in a temporary folder that are read back before it is removed.
 */
#include "support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "script/script.h"

Bench::Bench(const std::string& script) {
    st.rd.F = std::tmpfile();
    std::fwrite(script.data(), 1, script.size(), st.rd.F);
    std::rewind(st.rd.F);
    st.rep.G = open_memstream(&bufs[0], &lens[0]);
    st.rep.out = open_memstream(&bufs[1], &lens[1]);
    // The error and info streams are one, so their lines keep the order they were written in and
    // the destructor closes it only once.
    st.rep.err = st.rep.info = open_memstream(&bufs[2], &lens[2]);
    st.rep.name = "(report)";
    startup(st);
    bindlikelihood(st);
    st.rep.tmem = 0;
}

void bindlikelihood(RunState& st) {
    st.hist = encode(st.study);
    bind(st.lik, st.study, st.hist, st.model);
}

Bench::~Bench() {
    std::fclose(st.rd.F);
    std::fclose(st.rep.G);
    std::fclose(st.rep.out);
    std::fclose(st.rep.err);
    // The buffers of open_memstream belong to the caller, and may be freed only after their
    // streams are closed.
    for (char* b : bufs) std::free(b);
}

// A memory stream updates its buffer pointer and length only on a flush or close, and growth can
// move the buffer. Both therefore come in by reference, to be read after the flush.
static std::string contents(FILE* f, char* const& buf, const std::size_t& len) {
    std::fflush(f);
    return std::string(buf, len);
}

std::string Bench::report() { return contents(st.rep.G, bufs[0], lens[0]); }
std::string Bench::out() { return contents(st.rep.out, bufs[1], lens[1]); }
std::string Bench::err() { return contents(st.rep.err, bufs[2], lens[2]); }

FILE* quiet() {
    static FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

// The pre-scan of the script open in st.rd.F, then its procedures up to the first PROC ESTIMATE,
// PROC MODEL read as a run reads it; the console goes to quiet() unless it is captured.
static void procedures(RunState& st) {
    FILE* out = st.rep.out;
    FILE* err = st.rep.err;
    FILE* info = st.rep.info;
    // Only the real console is silenced; a Bench's memory streams go on capturing.
    if (out == stdout) st.rep.out = quiet();
    if (err == stderr) st.rep.err = quiet();
    if (info == stderr) st.rep.info = quiet();
    prescan(st);
    getcmd(st.rd, st.rep);
    while (!st.rd.cmdeof && !(sameword(word(st.rd, 1), "PROC") && startsword(upper(word(st.rd, 2)), "ESTI"))) {
        if (sameword(word(st.rd, 1), "PROC") && startsword(upper(word(st.rd, 2)), "MODE")) {
            // No getcmd follows here: model() leaves the statement after its data as the current
            // one, and another read would skip it.
            model(st.rd, st.rep, st.sizes, st.study);
            loaded(st);
            bindlikelihood(st);
        } else {
            getcmd(st.rd, st.rep);
        }
    }
    st.rep.out = out;
    st.rep.err = err;
    st.rep.info = info;
}

void readscript(RunState& st, const std::string& script) {
    st.rd.F = std::tmpfile();
    std::fwrite(script.data(), 1, script.size(), st.rd.F);
    std::rewind(st.rd.F);
    procedures(st);
}

std::vector<FitResult> fitall(RunState& st, const std::string& script) {
    st.rep.G = st.rep.out = st.rep.err = st.rep.info = quiet();
    startup(st);
    readscript(st, script);
    std::vector<FitResult> out;
    while (!st.rd.cmdeof && sameword(word(st.rd, 1), "PROC") && startsword(word(st.rd, 2), "EST")) {
        // estmat moves the reader on to the next statement itself, which is what lets this loop
        // end.
        estmat(st);
        out.push_back(*st.saved.modsav[st.saved.modnum].fit);
        st.lik.nest = st.model.ncols;
    }
    std::fclose(st.rd.F);
    st.rd.F = nullptr;
    return out;
}

void runmodel(RunState& st) {
    getmax(st.rd, st.rep, st.sizes);
    // An end of file met by the scan must not count as the end of the reading that starts now.
    st.rd.cmdeof = 0;
    getcmd(st.rd, st.rep);
    model(st.rd, st.rep, st.sizes, st.study);
    loaded(st);
    bindlikelihood(st);
}

void loadstudy(RunState& st, int nyrs, const std::vector<Line>& lines, int npar) {
    std::string script = "PROC MODEL NYRS=" + std::to_string(nyrs) + " NPAR=" + std::to_string(npar) + ";\n";
    char number[40];
    for (const Line& line : lines) {
        script += line.history;
        std::snprintf(number, sizeof number, " %.17g", line.count);
        // Seventeen significant digits bring a double back exactly. History MF0 with count 2 and
        // covariate 0.5 becomes "MF0 2 0.5;".
        script += number;
        for (double v : line.covs) {
            std::snprintf(number, sizeof number, " %.17g", v);
            script += number;
        }
        script += ";\n";
    }
    script += "PROC STOP;\n";
    FILE* G = st.rep.G;
    // The caller's own script file is set aside here and put back at the end, still open.
    FILE* F = st.rd.F;
    if (!G) st.rep.G = quiet();
    st.rd.F = std::tmpfile();
    std::fwrite(script.data(), 1, script.size(), st.rd.F);
    std::rewind(st.rd.F);
    procedures(st);
    std::fclose(st.rd.F);
    st.rd.F = F;
    st.rep.G = G;
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Single quotes keep the shell from interpreting the argument. A quote inside it closes the
// string, adds an escaped quote and opens the string again, so it's becomes 'it'\''s'.
static std::string quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

RunResult runscript(const std::string& script, const std::vector<std::string>& args, const std::string& reportname) {
    char folder[] = "/tmp/brantolex-e2e-XXXXXX";
    if (!mkdtemp(folder)) return {};
    std::filesystem::path dir(folder);
    std::ofstream(dir / "in.inp", std::ios::binary) << script;

    std::string command = "cd " + quote(folder) + " && " + quote(BRANTOLEX_BIN);
    for (const std::string& a : args) command += " " + quote(a);
    command += " </dev/null >stdout.txt 2>stderr.txt";
    int raw = std::system(command.c_str());

    RunResult r;
    // A shell ended by a signal has no exit code and gives -1, as does a folder that could not be
    // made.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (std::filesystem::exists(dir / reportname)) r.report = slurp(dir / reportname);
    r.out = slurp(dir / "stdout.txt");
    r.err = slurp(dir / "stderr.txt");
    std::filesystem::remove_all(dir);
    return r;
}

RunResult runexample(const std::string& name, const std::vector<std::string>& options) {
    std::vector<std::string> args = options;
    args.push_back(std::string(BRANTOLEX_SOURCE_DIR) + "/examples/" + name);
    args.push_back("out.txt");
    return runscript("", args);
}

std::string normalize(const std::string& report) {
    // The classic heading's date is followed by a comma, the current heading's ends its line.
    static const std::regex date(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}(,|\n))");
    // The blanks before the figure lie outside the group, so its width leaves no trace: "was
    // 1.25" and "was 12.50" both become "was <T>".
    static const std::regex cpu(R"((CPU time in (seconds|minutes) for [a-z ]+ was) +-?[0-9]+\.[0-9]{2})");
    std::string text = std::regex_replace(report, date, "<DATE>$1");
    return std::regex_replace(text, cpu, "$1 <T>");
}
