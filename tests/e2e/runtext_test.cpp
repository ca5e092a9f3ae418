// runtext, the in-process entry: the whole program on a script given as text. It must run a script
// exactly as the command line does, and leave nothing behind between runs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/support.h"

namespace {

std::string example(const std::string& name) {
    std::ifstream in(std::string(BRANTOLEX_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The error stream less its first line, which names the files.
std::string afterinfo(const std::string& err) { return err.substr(err.find('\n') + 1); }

}  // namespace

TEST(RunText, RunsAScriptAsTheCommandLineDoes) {
    const std::string scripts[] = {
        example("sample.inp"),
        "PROC TITLE 'x';\nPROC MODEL NYRS=3;\nM0 1;\nPROC STOP;\n",  // fatal in PROC MODEL
        "NPAR=3;\n",                                                  // no PROC statement
        "PROC XYZ;\nPROC SIMULATE;\n",                                // warning, end of script
    };
    for (const std::string& script : scripts) {
        RunResult command = runscript(script);
        textrun inprocess = runtext(script, "in.inp");
        EXPECT_EQ(inprocess.status, command.status) << script;
        EXPECT_EQ(normalize(inprocess.report), normalize(command.report)) << script;
        EXPECT_EQ(inprocess.out, command.out) << script;
        EXPECT_EQ(normalize(afterinfo(inprocess.err)), normalize(afterinfo(command.err))) << script;
        EXPECT_EQ(inprocess.err.substr(0, inprocess.err.find('\n') + 1),
                  " *** INFO: infile=(text) outfile=(report)\n");
    }
}

TEST(RunText, RunsAreIndependent) {
    // A fatal run leaves nothing that changes the next one.
    const std::string good = example("sample.inp");
    textrun first = runtext(good);
    textrun bad = runtext("PROC MODEL NYRS=4;\nM000 20;\nPROC MODEL NYRS=4;\n");
    textrun again = runtext(good);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(normalize(again.report), normalize(first.report));
    EXPECT_EQ(again.out, first.out);
}

TEST(RunText, EmptyAndBinaryScripts) {
    textrun empty = runtext("");
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.report, "\n          E X E C U T I O N   S U C C E S S F U L\n");

    // A zero byte is a character like any other: here the first word is not PROC.
    textrun zero = runtext(std::string("P\0ROC STOP;\n", 12));
    EXPECT_EQ(zero.status, 1);
    EXPECT_EQ(zero.out.substr(0, 31), "error- PROC statement missing.\n");
}

TEST(CommandLine, FileNamesHaveNoLengthLimit) {
    const std::string report = std::string(200, 'r') + ".out";
    RunResult r = runscript("PROC TITLE 'long names';\nPROC STOP;\n", {"I=in.inp", "L=" + report}, report);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), " *** INFO: infile=in.inp outfile=" + report);
    EXPECT_NE(r.report.find("long names\n"), std::string::npos);
}

TEST(RunText, TwoRunsInTwoThreadsGiveTheReportsOfTwoRuns) {
    // Nothing is shared between runs: two different fits at the same time in one process give
    // the reports each gives alone.
    const std::string scripts[2] = {example("dipper_pims.inp"), example("dipper_design.inp")};
    textrun alone[2] = {runtext(scripts[0]), runtext(scripts[1])};
    textrun together[2];
    std::thread other([&] { together[1] = runtext(scripts[1]); });
    together[0] = runtext(scripts[0]);
    other.join();
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(alone[k].status, 0);
        EXPECT_EQ(together[k].status, 0);
        EXPECT_EQ(normalize(together[k].report), normalize(alone[k].report)) << k;
        EXPECT_EQ(together[k].out, alone[k].out) << k;
    }
    EXPECT_NE(normalize(alone[0].report), normalize(alone[1].report));
}
