// The whole program on small scripts: command line, files, dispatch, closings and exit statuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>
#include <sys/wait.h>

#include "support/support.h"

// Runs the program on short scripts and compares its exit status, its two console streams and its
// report file with expected text. Most tests go through runscript, giving it the script, the
// arguments and, where it is not out.txt, the name of the file to hand back as the report. Tests
// that need a pipe, a FIFO or changed file permissions go through inshell, which builds its own
// folder and shell line. The texts below are shared by the tests, so a change in the program's
// closing lines shows up in many of them at once.
static const std::string closing = "\n          E X E C U T I O N   S U C C E S S F U L\n";
// Holds <T> where the program prints a time, so it matches only text that has been through
// normalize.
static const std::string cpuline = "\n     CPU time in seconds for the last procedure was <T>\n";

TEST(Driver, EmptyScript) {
    RunResult r = runscript("");
    EXPECT_EQ(r.status, 0);
    // Can be compared raw, without normalize: no procedure ran, so neither CPU time line is
    // printed.
    EXPECT_EQ(r.err, " *** INFO: infile=in.inp outfile=out.txt\n"
                     " *** INFO-- MODSAVE: memory used:11392\n" + closing);
    EXPECT_EQ(r.report, closing);
    EXPECT_EQ(r.out, "");
}

TEST(Driver, CommandLineNames) {
    // The third argument must name the same file as l=, since that is the file read back as the
    // report.
    RunResult byprefix = runscript("PROC STOP;\n", {"i=in.inp", "l=Out.TXT"}, "Out.TXT");
    EXPECT_EQ(byprefix.status, 0);
    // Compares up to the first newline only; the file name keeps its case.
    EXPECT_EQ(byprefix.err.substr(0, byprefix.err.find('\n')), " *** INFO: infile=in.inp outfile=Out.TXT");
    EXPECT_NE(byprefix.report.find("E X E C U T I O N"), std::string::npos);

    RunResult upper = runscript("PROC STOP;\n", {"I=in.inp", "L=o2"}, "o2");
    EXPECT_EQ(upper.status, 0);
    EXPECT_FALSE(upper.report.empty());

    // With the input name alone, the report goes to brantolex.out.
    RunResult fallback = runscript("PROC STOP;\n", {"in.inp"}, "brantolex.out");
    EXPECT_EQ(fallback.status, 0);
    EXPECT_NE(fallback.report.find("E X E C U T I O N"), std::string::npos);
}

TEST(Driver, CommandLineErrors) {
    // An empty argument list is not the same as leaving it out: EmptyScript leaves it out and runs
    // on in.inp and out.txt.
    RunResult none = runscript("PROC STOP;\n", {});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "\n usage: brantolex infile outfile\n");

    // A prefixed name and a bare one may be mixed, and the message quotes the name without its
    // prefix.
    RunResult missing = runscript("", {"I=nosuch.inp", "out.txt"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "\n *** ERROR: input file (nosuch.inp) not found\n");
    EXPECT_EQ(missing.report, "");

    RunResult folder = runscript("", {"/tmp", "out.txt"});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "\n *** ERROR: input file (/tmp) is a folder\n");

    RunResult badout = runscript("PROC STOP;\n", {"in.inp", "no/such/folder/out.txt"});
    EXPECT_EQ(badout.status, 1);
    EXPECT_EQ(badout.err, "\n *** ERROR: opening output file (no/such/folder/out.txt): No such file or directory\n");
}

TEST(Driver, RefusesToWriteTheReportOverTheScript) {
    const std::string script = "PROC TITLE 'kept';\nPROC STOP;\n";
    for (const char* name : {"in.inp", "./in.inp", "L=in.inp"}) {
        // Reading in.inp back as the report shows what the run left in the script: a file
        // truncated on opening would come back empty.
        RunResult r = runscript(script, {"in.inp", name}, "in.inp");
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, "\n *** ERROR: output file is the input file\n") << name;
        EXPECT_EQ(r.report, script) << name;  // the script is untouched
    }
}

TEST(Driver, RefusesToWriteTheReportOverAnAicFileOfTheScript) {
    // PROC TEST would read the report as saved models and then write its records over it.
    std::ifstream in(std::string(BRANTOLEX_SOURCE_DIR) + "/examples/sample.inp", std::ios::binary);
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The new statement has to stand before PROC STOP, where reading ends. If the example had no
    // PROC STOP, rfind would give npos and insert would throw.
    script.insert(script.rfind("PROC STOP;"), "PROC TEST AICSAVE=m.aic;\n");
    for (const char* name : {"m.aic", "./m.aic", "L=m.aic"}) {
        RunResult r = runscript(script, {"in.inp", name}, "m.aic");
        EXPECT_EQ(r.status, 1) << name;
        // The message quotes the name as the script writes it, m.aic, whichever spelling the
        // command line used.
        EXPECT_EQ(r.err, "\n *** ERROR: output file is the AIC file of PROC TEST AICSAVE=m.aic\n") << name;
        EXPECT_EQ(r.report, "") << name;  // nothing was written
    }
    // Another name is no AIC file.
    EXPECT_EQ(runscript(script, {"in.inp", "m.out"}, "m.out").status, 0);
}

// Runs the program in a fresh folder holding the script as in.inp: prepare is a shell command
// run there first, command the program's arguments and what follows them. The report out.txt.
static std::pair<int, std::string> inshell(const std::string& script, const std::string& prepare,
                                           const std::string& command) {
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char folder[] = "/tmp/brantolex-shell-XXXXXX";
    if (!mkdtemp(folder)) return {-1, ""};
    const std::filesystem::path dir(folder);
    std::ofstream(dir / "in.inp", std::ios::binary) << script;
    // The program's path follows prepare directly, so prepare must be empty or end in a connector:
    // "mkfifo fifo && " gives "cd <folder> && mkfifo fifo && <program> <command>".
    const std::string line = "cd " + dir.string() + " && " + prepare + BRANTOLEX_BIN + " " + command;
    // The status is that of the last command on the line: with "; cp err.txt out.txt" at the end
    // it is cp's, not the program's.
    const int raw = std::system(line.c_str());
    std::ostringstream report;
    // Must be read before the folder is removed. A missing out.txt leaves the string empty.
    report << std::ifstream(dir / "out.txt", std::ios::binary).rdbuf();
    std::filesystem::remove_all(dir);
    // WEXITSTATUS has a meaning only when WIFEXITED holds. An exit status lies in 0..255, so -1
    // cannot be mistaken for one.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, report.str()};
}

TEST(Driver, AScriptReadFromAPipeIsTheScriptReadFromItsFile) {
    std::ifstream in(std::string(BRANTOLEX_SOURCE_DIR) + "/examples/sample.inp", std::ios::binary);
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RunResult file = runscript(script, {"in.inp", "out.txt"});
    ASSERT_EQ(file.status, 0) << file.err;
    // Makes sure the reference report contains a fit, so the comparison below is not between two
    // runs that both stopped early.
    EXPECT_NE(file.report.find("Log-likelihood ="), std::string::npos);

    // The FIFO's writer runs in the background because opening a FIFO for writing blocks until a
    // reader opens it; in the foreground the program would not get to start.
    for (const char* way : {"cat in.inp | ", "mkfifo fifo && (cat in.inp > fifo &) && "}) {
        const bool fifo = std::string(way).find("fifo") != std::string::npos;
        auto [status, report] = inshell(script, way, fifo ? "fifo out.txt >/dev/null 2>&1" : "/dev/stdin out.txt >/dev/null 2>&1");
        EXPECT_EQ(status, 0) << way;
        // The same report but for the script's name where the report quotes it.
        std::string expected = normalize(file.report), got = normalize(report);
        // Each replacement restarts the search from the beginning. The loop ends because "IN"
        // contains none of the three names.
        for (std::string* text : {&expected, &got})
            for (const char* name : {"/dev/stdin", "in.inp", "fifo"})
                for (std::size_t at; (at = text->find(name)) != std::string::npos;)
                    text->replace(at, std::strlen(name), "IN");
        EXPECT_EQ(got, expected) << way;
    }
}

TEST(Driver, AFifoThatNothingReadsOrWritesHangsNothing) {
    std::ifstream in(std::string(BRANTOLEX_SOURCE_DIR) + "/examples/sample.inp", std::ios::binary);
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A report, or an export, into a FIFO no program reads is refused at once.
    for (const char* args : {"in.inp fifo", "--json fifo in.inp out.txt"}) {
        // inshell hands back out.txt only, so the console errors are copied over it. The semicolon
        // lets cp run even when the program fails, and the status is therefore not checked here.
        auto [status, report] =
            inshell(script, "mkfifo fifo && ", std::string(args) + " 2>err.txt >/dev/null; cp err.txt out.txt");
        EXPECT_NE(report.find("(fifo): a pipe (FIFO) that no program reads\n"), std::string::npos) << args << report;
    }
    // A data file that is a FIFO nothing writes to reads as empty.
    auto [status, report] = inshell("PROC MODEL NYRS=4 DATA=fifo;\nPROC STOP;\n", "mkfifo fifo && ",
                                    "in.inp out.txt 2>/dev/null >/dev/null");
    // Nothing follows the program on this command line, so this is its own exit status, and the
    // text is its own report.
    EXPECT_EQ(status, 1);
    EXPECT_NE(report.find("fifo: no records"), std::string::npos) << report;
}

TEST(Driver, AScriptThatCannotBeReadIsNamedWithTheSystemsReason) {
    // in.inp is a regular file, so using it as a folder makes the system answer "Not a directory".
    RunResult notdir = runscript("", {"in.inp/x", "out.txt"});
    EXPECT_EQ(notdir.status, 1);
    EXPECT_EQ(notdir.err, "\n *** ERROR: input file (in.inp/x) cannot be read: Not a directory\n");
    // The skip leaves the test at this point; the check above has already run, for root too.
    if (::geteuid() == 0) GTEST_SKIP() << "read permission binds no one running as root";
    auto [status, report] = inshell("PROC STOP;\n", "chmod 000 in.inp && ", "in.inp out.txt 2>err.txt; cp err.txt out.txt");
    EXPECT_EQ(report, "\n *** ERROR: input file (in.inp) cannot be read: Permission denied\n");
}

TEST(Driver, FirstStatementMustBeAProcedure) {
    RunResult r = runscript("NPAR=3;\nPROC STOP;\n");
    EXPECT_EQ(r.status, 1);
    // This error goes to standard output and quotes the first word only, unlike the same statement
    // after a procedure, which is reported with file and line.
    EXPECT_EQ(r.out, "error- PROC statement missing.\n------ NPAR\n");
    EXPECT_EQ(r.report, "");
}

TEST(Driver, ProcStopClosings) {
    RunResult r = runscript("PROC STOP;\nPROC XYZ;\n");
    EXPECT_EQ(r.status, 0);
    std::string err = normalize(r.err);
    // Starts at MODSAVE to pass over the file names. The console has no blank line before the
    // success text, so closing, which begins with a newline, does not fit here.
    EXPECT_EQ(err.substr(err.find("MODSAVE")),
              "MODSAVE: memory used:11392\n"
              "\n     CPU time in minutes for this job was <T>\n"
              "          E X E C U T I O N   S U C C E S S F U L\n");
    // Nothing after PROC STOP is read: no warning for PROC XYZ.
    EXPECT_EQ(normalize(r.report), "\n     CPU time in minutes for this job was <T>\n" + closing);
    // Looks at the raw text, since normalize replaces the number. Rounded to two decimals, 0.00
    // minutes means less than 0.005 x 60 = 0.3 seconds.
    EXPECT_NE(r.err.find("was     0.00\n"), std::string::npos);
}

TEST(Driver, EndOfScriptWithoutProcStop) {
    RunResult r = runscript("PROC SIMULATE;\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(normalize(r.report), cpuline + closing);
    // The line for the whole job, in minutes, belongs to PROC STOP; a script that merely ends gets
    // the seconds of its last procedure.
    EXPECT_EQ(r.err.find("minutes"), std::string::npos);
}

TEST(Driver, UnknownProceduresWarnAndTheRunGoesOn) {
    RunResult r = runscript("PROC;\nPROC XYZ  /* what */ ;\nPROC STOP;\n");
    EXPECT_EQ(r.status, 0);
    // Each unknown procedure is echoed as written, comment included, then warned about under its
    // own line number and closed with a CPU line. A bare PROC has no name to quote.
    EXPECT_EQ(normalize(r.report), "INPUT--PROC;\n *** WARNING: in.inp:1: unknown procedure\n" + cpuline +
                                       "INPUT--PROC XYZ  /* what */ ;\n *** WARNING: in.inp:2: unknown procedure XYZ\n" +
                                       cpuline + "\n     CPU time in minutes for this job was <T>\n" + closing);
}

TEST(Driver, ANonProcedureStatementAfterAProcedureIsFatal) {
    for (const char* first : {"PROC TITLE 'x';", "PROC SIMU;", "PROC XYZ;"}) {
        RunResult r = runscript(std::string(first) + "\nNPAR = 3;\nPROC STOP;\n");
        EXPECT_EQ(r.status, 1) << first;
        const std::string message = "\n *** ERROR: in.inp:2: expected a PROC statement, found: NPAR = 3;\n";
        // Compares the end of the text only, because what comes before differs with the first
        // procedure.
        EXPECT_EQ(r.report.substr(r.report.size() - message.size()), message) << first;
        EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message) << first;
    }
}

TEST(Driver, NotImplementedProcedures) {
    struct Case {
        const char* statement;
        // The whole report, spelled out for each case because the layouts differ: SAMPLESIZE ends
        // in one newline, BMDPAR in two, and KASTELO repeats the error heading.
        const char* report;
    } cases[] = {
        {"PROC KASTELO;", "\n *** ERROR: in.inp:1: \n *** ERROR: KASTELO not implemented in brantolex\n\n"},
        {"PROC SAMPLESIZE;", "\n *** ERROR: in.inp:1: SAMPLESIZE not implemented in brantolex\n"},
        {"PROC BMDPAR;", "\n *** ERROR: in.inp:1: BMDPAR not implemented in brantolex\n\n"},
        {"PROC identf;", "\n *** ERROR: in.inp:1: IDENTF not implemented in brantolex\n\n"},
    };
    for (const Case& c : cases) {
        RunResult r = runscript(std::string(c.statement) + "\nPROC STOP;\n");
        EXPECT_EQ(r.status, 1) << c.statement;
        EXPECT_EQ(r.report, c.report) << c.statement;
        // The console starts with the file names, so only its end is compared, whereas the report
        // must match in full.
        EXPECT_EQ(r.err.substr(r.err.size() - std::string(c.report).size()), c.report) << c.statement;
    }
}

TEST(Driver, SimulationIsNotEchoed) {
    RunResult r = runscript("PROC SIMULATE N=5;\nPROC STOP;\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.report.find("INPUT--"), std::string::npos);
}

TEST(Driver, TitlesStartPages) {
    RunResult r = runscript(
        "PROC TITLE 'Mallard banding';\n"
        "PROC MODEL NPAR=6 NYRS=4;\nM000 20;\nMMM0 1;\nUU00 2;\n0M00 3;\n0MM0 1;\n00M0 1;\n000F 1;\n"
        "PROC TITLE 'Ducks';\nPROC TITLE no quotes;\nPROC STOP;\n");
    EXPECT_EQ(r.status, 0);
    std::string report = normalize(r.report);
    EXPECT_NE(report.find("Page 1\nMallard banding\n"), std::string::npos);
    EXPECT_NE(report.find("Maximum number of COHORTS : 4\n        Maximum number of classes : 4\n"),
              std::string::npos);
    EXPECT_NE(report.find("INPUT--PROC TITLE 'Mallard banding';\n" + cpuline), std::string::npos);
    EXPECT_NE(report.find("Page 2\nDucks\n"), std::string::npos);
    // The title without quotes still starts a page, and the page keeps the last quoted title.
    EXPECT_NE(report.find("Page 3\nDucks\n"), std::string::npos);
    // The first and last occurrence coincide, so the word appears at most once, however many pages
    // there are.
    EXPECT_EQ(report.find("Modifications"), report.rfind("Modifications"));
}

TEST(Driver, AReportThatCannotBeWrittenIsAFailure) {
    // A full disk: every write to the report fails. The run must not end as a success.
    const std::string script = "PROC TITLE 'full';\nPROC MODEL NYRS=4;\nM000 20;\nMM00 10;\nPROC STOP;\n";
    // Both ways of ending a script, PROC STOP and plain end of file, must notice the failed
    // writes.
    for (const char* ending : {"PROC STOP;\n", ""}) {
        std::string text = script.substr(0, script.rfind("PROC STOP;\n")) + ending;
        RunResult r = runscript(text, {"in.inp", "/dev/full"});
        EXPECT_EQ(r.status, 1) << ending;
        EXPECT_NE(r.err.find("\n *** ERROR: writing output file (/dev/full): No space left on device\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("S U C C E S S F U L"), std::string::npos) << r.err;
    }
}
