// The counts of long steps on the console: one line written over in place on a terminal, a few
// lines into a file or pipe when asked for, nothing with the classic defaults; and the whole
// program's console on a bootstrap and random starts, piped.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/support.h"

namespace {

// The console of one step of total parts counted one by one, on a Report set up as given.
std::string counted(Defaults defaults, bool progressbar, bool terminal, long total) {
    Bench b;
    b.st.rep.defaults = defaults;
    b.st.rep.progressbar = progressbar;
    b.st.rep.terminal = terminal;
    b.st.rep.count("M bootstrap", 0, total);
    for (long k = 1; k <= total; ++k) b.st.rep.count("M bootstrap", k, total);
    b.st.rep.counted();
    return b.err() + b.out();
}

}  // namespace

TEST(Progress, ACountIsOneLineOnATerminalAFewInAFileNoneWhenClassic) {
    // On a terminal each count writes over the last ("\r"), and the end blanks the line.
    EXPECT_EQ(counted(Defaults::current, true, true, 3),
              "\rM bootstrap 0/3\rM bootstrap 1/3\rM bootstrap 2/3\rM bootstrap 3/3\r               \r");
    // Into a file (--progress): a line at each quarter, whatever the number of parts.
    EXPECT_EQ(counted(Defaults::current, true, false, 100),
              "M bootstrap 25/100\nM bootstrap 50/100\nM bootstrap 75/100\nM bootstrap 100/100\n");
    EXPECT_EQ(counted(Defaults::current, true, false, 2), "M bootstrap 1/2\nM bootstrap 2/2\n");
    // Not a terminal and not asked for, or the classic defaults (whose console stays as it was): nothing.
    EXPECT_EQ(counted(Defaults::current, false, false, 100), "");
    EXPECT_EQ(counted(Defaults::classic, true, true, 100), "");
}

TEST(Progress, AnOpenCountShowsOnATerminalOnlyAndAWarningStartsAfreshLine) {
    Bench b;
    b.st.rep.defaults = Defaults::current;
    b.st.rep.progressbar = b.st.rep.terminal = true;
    b.st.rep.count("M evaluations", 64, 0);
    b.st.rep.count("M evaluations", 128, 0);
    b.st.rep.warning(" *** WARNING: w\n");  // blanks the count first
    b.st.rep.counted();                        // nothing left to blank
    EXPECT_EQ(b.err(), "\rM evaluations 64\rM evaluations 128\r                 \r");
    EXPECT_EQ(b.out(), " *** WARNING: w\n");

    Bench file;
    file.st.rep.defaults = Defaults::current;
    file.st.rep.progressbar = true;
    file.st.rep.count("M evaluations", 64, 0);
    file.st.rep.counted();
    EXPECT_EQ(file.err(), "");
}

// The program on a pipe: no count without --progress (the console of the current defaults holds
// messages only); with it, the bootstrap's and the starts' counts at their quarters, in order.
TEST(Progress, ThePipedConsoleOfABootstrapAndRandomStarts) {
    const std::string script = "PROC MODEL NYRS=7 DATA=" + std::string(BRANTOLEX_SOURCE_DIR) +
                               "/examples/dipper.csv;\nPROC ESTIMATE NAME=C STARTS=4 BOOTSTRAP=8 SEED=3;\n"
                               "MODEL PHI(.) P(.) PI(.) DLTA(=1);\nPROC STOP;\n";
    RunResult plain = runscript(script);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(plain.err.find("bootstrap"), std::string::npos) << plain.err;

    RunResult asked = runscript(script, {"--progress", "in.inp", "out.txt"});
    ASSERT_EQ(asked.status, 0) << asked.err;
    // The counts stand where the steps ran: before the closing lines.
    std::string expected = plain.err;
    expected.insert(expected.find("\n     CPU time"), "C starts 1/4\nC starts 2/4\nC starts 3/4\nC starts 4/4\n"
                                                    "C bootstrap 2/8\nC bootstrap 4/8\nC bootstrap 6/8\nC bootstrap 8/8\n");
    EXPECT_EQ(asked.err, expected);
    EXPECT_EQ(normalize(asked.report), normalize(plain.report));
}
