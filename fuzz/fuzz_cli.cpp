// fuzz_cli: libFuzzer target over the command line and the exports. An input's first line is the
// command line (words separated by blanks, the program's name left out), the rest the script, run
// as in.inp beside two data files (d.csv, d.inp), a CSV folder of an earlier run (t) and a folder
// of figures (f) holding a file of the user's, all in a scratch folder that is the current folder
// for the run. The run must end with exit status 0 or 1, and must leave the script, the data files
// and the user's file as they were, whatever it was asked to write: a crash, a sanitizer report, an
// uncaught exception, a leak, a run over the time limit or a changed input is a finding.
//
// Words of the command line that name a file outside the scratch folder (an absolute path, a
// ".." part) are made relative, and every file name the program uses is confined (confine.cpp).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "confine.h"
#include "driver/driver.h"

namespace {

namespace fs = std::filesystem;

const char* const csv = "ch,sex,x\n110,M,0.5\n011,F,-0.0\n101,,0\n111,Male,1e-3\n";
const char* const inp = "/* two groups */\n110 2 1;\n011 0 3;\n101 1 -1;\n";
const char* const mine = "the user's notes\n";

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A word of the command line, kept inside the current folder.
std::string inside(std::string word) {
    for (std::size_t at; (at = word.find("..")) != std::string::npos;) word.replace(at, 2, "__");
    if (!word.empty() && word[0] == '/' && word != "/dev/null") word.insert(0, ".");
    if (word.compare(0, 2, "--") == 0) {  // --json=/abs
        const std::size_t eq = word.find("=/");
        if (eq != std::string::npos) word.insert(eq + 1, ".");
    }
    return word;
}

// The script's name on a command line: its first word that is neither an option nor an option's
// value, without its "I=" and "./".
std::string scriptname(const std::vector<std::string>& words) {
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--json" || w == "--csv" || w == "--plots" || w == "--threads" || w == "--shard") {
            ++i;
            continue;
        }
        if (!w.empty() && w[0] == '-') continue;
        std::string name = w.size() >= 2 && (w[0] == 'I' || w[0] == 'i') && w[1] == '=' ? w.substr(2) : w;
        while (name.compare(0, 2, "./") == 0) name.erase(0, 2);
        return name;
    }
    return "";
}

void fail(const char* what) {
    std::fprintf(stderr, "fuzz_cli: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    confineinit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string line = input.substr(0, newline);
    const std::string script = newline == std::string::npos ? "" : input.substr(newline + 1);

    std::vector<std::string> words{"brantolex"};
    std::istringstream split(line);
    for (std::string w; split >> w && words.size() < 24;) words.push_back(inside(w.substr(0, 300)));
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // A fresh scratch folder: the script, the data, an earlier run's tables and a folder of figures.
    const fs::path dir(folder);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
    std::ofstream(dir / "in.inp", std::ios::binary) << script;
    std::ofstream(dir / "d.csv", std::ios::binary) << csv;
    std::ofstream(dir / "d.inp", std::ios::binary) << inp;
    fs::create_directories(dir / "t");
    std::ofstream(dir / "t" / "models.csv", std::ios::binary) << "fit\n";
    fs::create_directories(dir / "f");
    std::ofstream(dir / "f" / "notes.txt", std::ios::binary) << mine;

    FILE* out = std::fopen("/dev/null", "w");
    FILE* err = std::fopen("/dev/null", "w");
    if (!out || !err) fail("cannot open /dev/null");
    const fs::path before = fs::current_path();
    if (::chdir(folder) != 0) fail("cannot enter the scratch folder");
    confined = relativenames = true;
    const int status = brantolex(static_cast<int>(words.size()), argv.data(), out, err);
    confined = relativenames = false;
    if (::chdir(before.c_str()) != 0) fail("cannot leave the scratch folder");
    std::fclose(out);
    std::fclose(err);

    if (status != 0 && status != 1) fail("exit status other than 0 and 1");
    // No output destroys an input: the script when it is in.inp, the data files it names, and the
    // user's file unless the command line names it.
    RunFiles read;
    read.script = "in.inp";
    if (scriptname(words) == "in.inp" && slurp(dir / "in.inp") != script) fail("the script changed");
    scriptfiles(script, read);
    for (const std::string& name : read.data) {
        std::string file = name.compare(0, 2, "./") == 0 ? name.substr(2) : name;
        if ((file == "d.csv" && slurp(dir / "d.csv") != csv) || (file == "d.inp" && slurp(dir / "d.inp") != inp))
            fail("a data file changed");
    }
    if (line.find("notes") == std::string::npos && slurp(dir / "f" / "notes.txt") != mine)
        fail("the user's file in the figures folder changed");
    return 0;
}
