#include "support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

Bench::Bench(const std::string& script) {
    F = std::tmpfile();
    std::fwrite(script.data(), 1, script.size(), F);
    std::rewind(F);
    st.G = open_memstream(&bufs[0], &lens[0]);
    st.out = open_memstream(&bufs[1], &lens[1]);
    st.err = open_memstream(&bufs[2], &lens[2]);
}

Bench::~Bench() {
    std::fclose(F);
    std::fclose(st.G);
    std::fclose(st.out);
    std::fclose(st.err);
    for (char* b : bufs) std::free(b);
}

static std::string contents(FILE* f, char* const& buf, const std::size_t& len) {
    std::fflush(f);
    return std::string(buf, len);
}

std::string Bench::report() { return contents(st.G, bufs[0], lens[0]); }
std::string Bench::out() { return contents(st.out, bufs[1], lens[1]); }
std::string Bench::err() { return contents(st.err, bufs[2], lens[2]); }

static std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (std::filesystem::exists(dir / reportname)) r.report = slurp(dir / reportname);
    r.out = slurp(dir / "stdout.txt");
    r.err = slurp(dir / "stderr.txt");
    std::filesystem::remove_all(dir);
    return r;
}

std::string normalize(const std::string& report) {
    static const std::regex date(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4},)");
    static const std::regex cpu(R"((CPU time in (seconds|minutes) for [a-z ]+ was) +-?[0-9]+\.[0-9]{2})");
    std::string text = std::regex_replace(report, date, "<DATE>,");
    return std::regex_replace(text, cpu, "$1 <T>");
}
