// No output of a run may be an input or another output: every clash is refused before anything is
// written, and the folder is left exactly as it was. The command line refuses an option value that
// is an option and names it, and refuses arguments beyond the script and the report.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/support.h"

namespace {

namespace fs = std::filesystem;

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so each
// one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. Folder and
// program paths go through here before they join a command line.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Every entry of a folder, at any depth: its kind, bytes and modification time.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    // Keyed by the path relative to dir, so the order in which the iterator visits entries does
    // not matter. Comparing two of these maps shows an entry added, removed or renamed as well as
    // one changed.
    std::map<std::string, std::string> seen;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        // lstat describes a symbolic link itself, not its target, so a link replaced by a regular
        // file shows as a changed mode.
        struct stat st;
        ::lstat(e.path().c_str(), &st);
        // The nanoseconds matter: a file rewritten with the same bytes within the same second
        // would otherwise look untouched.
        std::string what = std::to_string(st.st_mode) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                           std::to_string(st.st_mtim.tv_nsec) + ":";
        // Only regular files have their bytes read. Folders and links are compared by mode and
        // time alone.
        if (S_ISREG(st.st_mode)) what += slurp(e.path());
        seen[fs::relative(e.path(), dir).string()] = what;
    }
    return seen;
}

// A folder holding the dipper study: its script (with a PROC TEST that saves to m.aic), its data
// file, the AIC file, and the folders t (tables of an earlier run) and f (figures).
struct Scene {
    fs::path dir;
    Scene() {
        // mkdtemp writes the unique name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/brantolex-clash-XXXXXX";
        dir = ::mkdtemp(name);
        const std::string examples = std::string(BRANTOLEX_SOURCE_DIR) + "/examples/";
        std::string script = slurp(examples + "dipper.inp");
        // 29 is the length of the statement searched for. If the example script no longer holds
        // it, find gives npos and replace throws, so the AIC cases cannot run silently without an
        // AICSAVE.
        script.replace(script.find("PROC TEST SORTBY AIC AVERAGE;"), 29, "PROC TEST AICSAVE=m.aic SORTBY AIC AVERAGE;");
        std::ofstream(dir / "in.inp", std::ios::binary) << script;
        fs::copy_file(examples + "dipper.csv", dir / "dipper.csv");
        // Empty but present, so that a run which wrote to it would change its entry in the
        // snapshot.
        std::ofstream(dir / "m.aic") << "";
        fs::create_directories(dir / "t");
        // models.csv is one of the table names the program accepts in a CSV folder, so t may be
        // given to --csv, while notes.txt below makes f unfit for it.
        std::ofstream(dir / "t" / "models.csv") << "fit\n";
        fs::create_directories(dir / "f");
        std::ofstream(dir / "f" / "notes.txt") << "mine\n";
    }
    // The folder belongs to this object. A copy of a Scene would delete it while the other still
    // used it, so keep one Scene to a scope and do not copy it.
    ~Scene() { fs::remove_all(dir); }

    // The program run in the folder on a command line; its status and error stream.
    std::pair<int, std::string> run(const std::string& args) const {
        // args is left unquoted so that the shell splits it into arguments, and the cd makes its
        // relative names resolve inside the folder. The error stream goes to a file beside the
        // folder, not in it, because a file inside would appear in the snapshot and among the
        // contents of --csv . runs.
        const std::string line = "cd " + quote(dir.string()) + " && " + quote(BRANTOLEX_BIN) + " " + args +
                                 " </dev/null >/dev/null 2>" + quote((dir / ".." / (dir.filename().string() + ".err")).string());
        const int raw = std::system(line.c_str());
        const fs::path errfile = dir / ".." / (dir.filename().string() + ".err");
        std::string err = slurp(errfile);
        fs::remove(errfile);
        // system returns a wait status, not an exit code. A shell that did not exit normally gives
        // -1, which matches neither the 0 nor the 1 the tests expect.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, err};
    }
};

}  // namespace

TEST(Clash, EveryOutputAgainstEveryInputAndEveryOtherOutputIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::string prepare;  // shell commands run in the folder first
        std::string args;
        std::string error;  // the whole error line
    };
    const std::string rule = ": no output may be an input or another output";
    const std::string csvrule = ", whose contents the tables replace as a set" + rule;
    // Several rows reach one file by two spellings: ./in.inp, a symbolic link, and a hard link,
    // where neither path leads to the other and comparing names cannot reveal the clash. The
    // figure rows name files that do not exist yet, so they must be refused by name alone. The AIC
    // row sends the report to /dev/null because with out.txt the report's own clash is the one
    // reported, as the row before it shows.
    const Case cases[] = {
        {"report = script", "", "in.inp ./in.inp", "output file is the input file"},
        {"report = data file", "", "in.inp dipper.csv",
         "the report (dipper.csv) is the data file of DATA=dipper.csv (dipper.csv)" + rule},
        {"report = AIC file", "", "in.inp m.aic", "output file is the AIC file of PROC TEST AICSAVE=m.aic"},
        {"JSON = script", "", "--json in.inp in.inp out.txt", "the JSON file (in.inp) is the script (in.inp)" + rule},
        {"JSON = data file", "", "--json ./dipper.csv in.inp out.txt",
         "the JSON file (./dipper.csv) is the data file of DATA=dipper.csv (dipper.csv)" + rule},
        {"JSON = occasions table",
         "cp " + std::string(BRANTOLEX_SOURCE_DIR) + "/examples/dipper_occasions.csv occ.csv && "
         "sed -i 's/DATA=dipper.csv YEARS=1981/DATA=dipper.csv OCCASIONS=occ.csv/' in.inp",
         "--json occ.csv in.inp out.txt",
         "the JSON file (occ.csv) is the occasions table of OCCASIONS=occ.csv (occ.csv)" + rule},
        {"JSON = AIC file", "", "--json m.aic in.inp out.txt",
         "the JSON file (m.aic) is the AIC file of PROC TEST AICSAVE=m.aic (m.aic)" + rule},
        {"JSON = report", "", "--json out.txt in.inp out.txt", "the report (out.txt) is the JSON file (out.txt)" + rule},
        {"JSON = script through a hard link", "ln in.inp hard.json", "--json hard.json in.inp out.txt",
         "the JSON file (hard.json) is the script (in.inp)" + rule},
        {"JSON = data file through a symbolic link", "ln -s dipper.csv soft.json", "--json soft.json in.inp out.txt",
         "the JSON file (soft.json) is the data file of DATA=dipper.csv (dipper.csv)" + rule},
        {"report inside the CSV folder", "", "--csv t in.inp t/out.txt",
         "the report (t/out.txt) is inside the CSV folder (t)" + csvrule},
        {"JSON inside the CSV folder", "", "--csv t --json t/r.json in.inp out.txt",
         "the JSON file (t/r.json) is inside the CSV folder (t)" + csvrule},
        {"script and data inside the CSV folder", "", "--csv . in.inp out.txt",
         "the report (out.txt) is inside the CSV folder (.)" + csvrule},
        {"AIC file inside the CSV folder (the report elsewhere)", "", "--csv . in.inp /dev/null",
         "the AIC file of PROC TEST AICSAVE=m.aic (m.aic) is inside the CSV folder (.)" + csvrule},
        {"figures folder inside the CSV folder", "", "--csv t --plots t/f in.inp out.txt",
         "the figures folder (t/f) is inside the CSV folder (t)" + csvrule},
        {"CSV folder = figures folder", "", "--csv f --plots f in.inp out.txt",
         "the figures folder (f) is inside the CSV folder (f)" + csvrule},
        {"report = a figure", "", "--plots f in.inp f/01-CONST.svg",
         "the report (f/01-CONST.svg) has the name of a figure in the figures folder (f)" + rule},
        {"JSON = a figure", "", "--plots f --json f/test1-weights.png in.inp out.txt",
         "the JSON file (f/test1-weights.png) has the name of a figure in the figures folder (f)" + rule},
        {"report = the figures folder", "", "--plots f in.inp f", "the report (f) is the figures folder (f)" + rule},
        {"CSV folder holding other files", "", "--csv f in.inp out.txt",
         "CSV folder (f) holds notes.txt, which is not one of its tables (models.csv, estimates.csv, averages.csv, predictions.csv): "
         "the tables replace the folder's contents as a set; give the tables a folder of their own"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that links or script edits made by one prepare command do
        // not reach the next.
        Scene s;
        if (!c.prepare.empty()) {
            ASSERT_EQ(std::system(("cd " + quote(s.dir.string()) + " && " + c.prepare).c_str()), 0);
        }
        // Taken after the prepare commands, so their links and edits count as part of the starting
        // state.
        const auto before = snapshot(s.dir);
        const auto [status, err] = s.run(c.args);
        EXPECT_EQ(status, 1) << c.what;
        // Equality with the whole error stream, so an extra warning or a second message also fails
        // the case.
        EXPECT_EQ(err, "\n *** ERROR: " + c.error + "\n") << c.what;
        EXPECT_EQ(snapshot(s.dir), before) << c.what << ": something on disk changed";
    }

    // Without a clash the same folder runs (the figures folder may hold other files).
    Scene s;
    const auto [status, err] = s.run("-q --json r.json --csv t --plots f in.inp out.txt");
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(slurp(s.dir / "f" / "notes.txt"), "mine\n");
    // Scene puts only models.csv in t, so averages.csv can only come from this run: the tables
    // were written over those of an earlier one.
    EXPECT_TRUE(fs::exists(s.dir / "t" / "averages.csv"));
}

TEST(Clash, MergeOutputsAgainstItsParts) {
    Scene s;
    // The content is a bare object, yet both errors expected below speak of the clash and not of
    // what the part holds.
    std::ofstream(s.dir / "p1.json") << "{}";
    // One snapshot serves both runs. It is compared only at the end, so a change made by either
    // would show.
    const auto before = snapshot(s.dir);
    auto [status, err] = s.run("merge --json p1.json p1.json");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "\n *** ERROR: merge: the JSON file (p1.json) is the part (p1.json): no output may be an input or "
                   "another output\n");
    // tie assigns to the names bound above, which is why that binding is not const as it is
    // elsewhere.
    std::tie(status, err) = s.run("merge --csv . p1.json");
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("the part (p1.json) is inside the CSV folder (.)"), std::string::npos) << err;
    EXPECT_EQ(snapshot(s.dir), before);
}

TEST(CommandLine, AnOptionValueThatIsAnOptionAndExtraArgumentsAreRefused) {
    struct Case {
        std::string args, error;
    };
    // The value may be a known option, as --json or -q, or merely begin with a dash, as -t, and
    // may be joined by = or stand apart. The last row asks the same of merge, whose messages carry
    // its name in front.
    const Case cases[] = {
        // The folder forgotten: --plots would take --json, and the user's report.out became the report.
        {"--plots --json r.json in.inp report.out",
         "--plots needs a folder name, but \"--json\" follows it (a name that begins with \"-\" is written ./--json)"},
        {"--json -q in.inp report.out",
         "--json needs a file name, but \"-q\" follows it (a name that begins with \"-\" is written ./-q)"},
        {"--csv=-t in.inp report.out",
         "--csv needs a folder name, but \"-t\" follows it (a name that begins with \"-\" is written ./-t)"},
        {"in.inp report.out second.inp",
         "more files named than a script and its report: second.inp\n usage: brantolex [options] infile [outfile] "
         "(brantolex --help shows the options)"},
        {"merge --json --csv t p.json",
         "merge: --json needs a file name, but \"--csv\" follows it (a name that begins with \"-\" is written "
         "./--csv)"},
    };
    for (const Case& c : cases) {
        Scene s;
        // The report exists beforehand with contents of its own, so a run that took it for its
        // output would be caught by the snapshot.
        std::ofstream(s.dir / "report.out") << "the user's report\n";
        const auto before = snapshot(s.dir);
        const auto [status, err] = s.run(c.args);
        EXPECT_EQ(status, 1) << c.args;
        EXPECT_EQ(err, "\n *** ERROR: " + c.error + "\n") << c.args;
        EXPECT_EQ(snapshot(s.dir), before) << c.args;
    }
    // A name beginning with "-" is still a name when written as a path.
    Scene s;
    const auto [status, err] = s.run("-q --json ./-r.json in.inp out.txt");
    EXPECT_EQ(status, 0) << err;
    // The ./ only keeps the value from looking like an option; the file itself lands in the run's
    // folder as -r.json.
    EXPECT_TRUE(fs::exists(s.dir / "-r.json"));
}
