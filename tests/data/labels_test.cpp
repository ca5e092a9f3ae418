// Labels blocks inside PROC MODEL: accepted statements, the end test, the echo and the error.
#include <gtest/gtest.h>

#include "script/script.h"
#include "support/support.h"

namespace {

// COHORT ends the block without being lost: it is still the current statement when the model goes
// on reading. Its 50 has no effect, since the echo prints COHORT=20.000, the sum of the history
// counts. The label statements are not echoed, only LABELS itself.
TEST(Labels, BlockEndsAtCohortAndHistoriesFollow) {
    Bench b("PROC MODEL NYRS=4;\nLABELS;\nS(1)=Phi male;\ns(2)=p;\nCOHORT=50;\nM000 20;\nPROC STOP;\n");
    runmodel(b.st);
    EXPECT_EQ(b.st.study.ncoht, 1);
    EXPECT_EQ(b.st.study.obs[1][1], 20.0);
    EXPECT_EQ(b.report(),
              "INPUT--PROC MODEL NYRS=4;\n"
              "\nINPUT--LABELS;\n"
              "INPUT -- COHORT=20.000  /* first cap in 1 */;\n"
              "INPUT -- M000       20.000000000 (0.000000);\n");
}

// labels is called on its own here, so getcmd must first read the LABELS statement. The statement
// that ends the block stays current for the caller.
TEST(Labels, EndTestIgnoresCase) {
    Bench b("LABELS;\nS(1)=a;\nproc estimate;\n");
    getcmd(b.st.rd, b.st.rep);
    labels(b.st.rd, b.st.rep);
    EXPECT_EQ(word(b.st.rd, 1), "proc");
    EXPECT_EQ(word(b.st.rd, 2), "estimate");
    EXPECT_EQ(b.st.rd.indent, 3);
    EXPECT_EQ(b.report(), "\nINPUT--LABELS;\n");
}

// LABELS may also follow history lines. Cohort 1 keeps M000, and the second cell is its
// complement.
TEST(Labels, ProcStatementEndsBlockAndData) {
    Bench b("PROC MODEL NYRS=4;\nM000 20;\nLABELS;\nPROC ESTIMATE;\n");
    runmodel(b.st);
    EXPECT_EQ(word(b.st.rd, 2), "ESTIMATE");
    EXPECT_EQ(b.st.study.ncoht, 1);
    EXPECT_EQ(b.st.study.nclass[1], 2);
}

// At the end of the script the reader itself supplies a STOP statement, which ends the block as a
// written PROC would.
TEST(Labels, EndOfScriptEndsBlock) {
    Bench b("PROC MODEL NYRS=4;\nLABELS;\nS(1)=a;\n");
    runmodel(b.st);
    EXPECT_EQ(b.st.rd.cmdeof, 1);
    EXPECT_EQ(word(b.st.rd, 2), "STOP");
}

// COHORTS shows that the end test compares the whole word, not its beginning.
TEST(Labels, OtherStatementsInBlockEndTheRun) {
    const std::string message = "\n *** ERROR: Unidentified command in LABELS of PROC MODEL.\n";
    for (const char* body : {"M000 20;\n", "S(1)=a;\nX(2)=b;\n", "COHORTS=5;\n", ";\n"}) {
        Bench b(std::string("PROC MODEL NYRS=4;\nLABELS;\n") + body + "PROC STOP;\n");
        EXPECT_TRUE(fails<FatalError>(b, [&] { runmodel(b.st); })) << body;
        EXPECT_EQ(b.err(), message) << body;
    }
}

TEST(Labels, LowerCaseCohortEndsBlockThenReadsAsHistory) {
    // The block's end test ignores case; the model's COHORT selection does not.
    Bench b("PROC MODEL NYRS=4;\nLABELS;\nS(1)=a;\ncohort=50;\nM000 20;\n");
    // The character check comes before those of length and count: cohort has six characters, not
    // four, and "=" is no number, yet the character is what is reported.
    EXPECT_TRUE(fails<FatalError>(b, [&] { runmodel(b.st); }));
    EXPECT_EQ(b.err(), "\n *** ERROR: capture history with a character outside \"0MFUmfu\" in: cohort=50;\n");
}

}  // namespace
