// PROC MODEL: cohorts, cells, complement cells, the data echo, and the lines it refuses.
#include <gtest/gtest.h>

#include "script/script.h"
#include "support/support.h"

namespace {

// Cells and cohorts are numbered from 1, and a history's cohort is the occasion of its first
// capture. After the last history each cohort from 1 to ncoht gets one more cell, with count 0 and
// the text "uninit".
TEST(Model, FilesHistoriesByCohortAndAppendsComplementCells) {
    Bench b("PROC MODEL NPAR=6 NYRS=4;\nM000 20;\nMM00 10;\n0F00 5;\nPROC ESTIMATE;\n");
    b.st.saved.modnum = 3;  // models fitted before refer to other data
    // Taken before runmodel so that the last check sees only what the model adds. The pre-scan's
    // row counts sum to 1+3+2+1+1 = 8, and one slot more in each of the five rows makes the 13
    // cells, so the total is 40 + 3328 + 80 = 3448 bytes.
    long before = b.st.rep.tmem;
    runmodel(b.st);
    RunState& st = b.st;

    EXPECT_EQ(st.study.nyrs, 4);
    EXPECT_EQ(st.sizes.npar, 6);
    EXPECT_EQ(st.study.ncoht, 2);
    EXPECT_EQ(st.saved.modnum, 0);
    EXPECT_EQ(word(st.rd, 1), "PROC");
    EXPECT_EQ(word(st.rd, 2), "ESTIMATE");

    // Cohort 1: two histories and the complement cell; cohort 2: one and the complement.
    ASSERT_EQ(st.study.nclass[1], 3);
    // Both sizes are asserted, not merely expected, because the checks below index these rows.
    ASSERT_EQ(st.study.nclass[2], 2);
    // Cohort 0 and the cohorts after ncoht have rows allocated but stay empty, without even a
    // complement cell.
    EXPECT_EQ(st.study.nclass[0], 0);
    EXPECT_EQ(st.study.nclass[3], 0);
    EXPECT_EQ(st.study.nclass[4], 0);
    EXPECT_EQ(st.study.caphis[1][1], "M000");
    EXPECT_EQ(st.study.caphis[1][2], "MM00");
    EXPECT_EQ(st.study.caphis[1][3], "uninit");
    EXPECT_EQ(st.study.caphis[2][1], "0F00");
    EXPECT_EQ(st.study.caphis[2][2], "uninit");
    EXPECT_EQ(st.study.obs[1][1], 20.0);
    EXPECT_EQ(st.study.obs[1][2], 10.0);
    EXPECT_EQ(st.study.obs[1][3], 0.0);
    EXPECT_EQ(st.study.obs[2][1], 5.0);
    EXPECT_EQ(st.study.obs[2][2], 0.0);
    EXPECT_EQ(st.study.n[1], 30.0);
    EXPECT_EQ(st.study.n[2], 5.0);
    // One entry for each occasion and one for index 0: NYRS=4 gives 5.
    EXPECT_EQ(st.lik.chi[0].size(), 5u);
    EXPECT_EQ(st.lik.chi[1].size(), 5u);

    // The COHORT lines are made from the data, 20 + 10 = 30 for cohort 1, though the script has no
    // COHORT statement. Complement cells are not echoed.
    EXPECT_EQ(b.report(),
              "INPUT--PROC MODEL NPAR=6 NYRS=4;\n"
              "INPUT -- COHORT=30.000  /* first cap in 1 */;\n"
              "INPUT -- M000       20.000000000 (0.000000);\n"
              "INPUT -- MM00       10.000000000 (0.000000);\n"
              "INPUT -- COHORT=5.000  /* first cap in 2 */;\n"
              "INPUT -- 0F00        5.000000000 (0.000000);\n");
    // Rows sized by the pre-scan counts 1, 3, 2, 1, 1 of cohorts 0..4.
    EXPECT_EQ(b.out(),
              "allocating memory: maxcht=4\n"
              "allocating memory: nclass[0]=1\n"
              "allocating memory: nclass[1]=3\n"
              "allocating memory: nclass[2]=2\n"
              "allocating memory: nclass[3]=1\n"
              "allocating memory: nclass[4]=1\n");
    // n: 5 doubles; 13 cells of 8 + 8 + 80 + 160 bytes; chi: 2 x 5 doubles.
    EXPECT_EQ(st.rep.tmem - before, 40 + 13 * 256 + 80);
}

TEST(Model, CovariatesCohortStatementsUncaughtHistoriesAndEmptyCohorts) {
    // The number in COHORT=100 is not used: n[1] comes out as 3, the sum of the counts 3 and 0.
    // The line M000 0 20 has count 0 and covariate 20, and such a line still makes a cell.
    Bench b("PROC MODEL NYRS=4;\n"
            "COHORT=100;\n"
            "U0M0 3 1.5 0;\n"
            "M000 0 20;\n"
            "0000 7;\n"
            "00M0 2;\n"
            "PROC STOP;\n");
    runmodel(b.st);
    RunState& st = b.st;

    // ncoht is the highest cohort that has a history, so cohort 2 is counted although no line
    // belongs to it.
    EXPECT_EQ(st.study.ncoht, 3);
    EXPECT_EQ(st.study.icov[1][1][0], 1.5);
    EXPECT_EQ(st.study.icov[1][1][1], 0.0);
    EXPECT_EQ(st.study.obs[1][2], 0.0);
    EXPECT_EQ(st.study.icov[1][2][0], 20.0);
    EXPECT_EQ(st.study.n[1], 3.0);
    // The never-caught history is kept in cohort 0, which gets no complement cell.
    EXPECT_EQ(st.study.nclass[0], 1);
    // The history without a capture does not raise ncoht or appear in the echo below.
    EXPECT_EQ(st.study.caphis[0][1], "0000");
    // Cohort 2 has no histories: the complement cell alone.
    EXPECT_EQ(st.study.nclass[2], 1);
    EXPECT_EQ(st.study.caphis[2][1], "uninit");
    EXPECT_EQ(st.study.obs[2][1], 0.0);
    EXPECT_EQ(st.study.nclass[3], 2);
    EXPECT_EQ(word(st.rd, 2), "STOP");
    // A PROC STOP written in the script leaves cmdeof at 0; only running out of script sets it to
    // 1.
    EXPECT_EQ(st.rd.cmdeof, 0);

    // The echo shows just the first covariate, so the second one of U0M0 has to be checked through
    // icov above. The empty cohort 2 still gets its COHORT line, with 0.000.
    EXPECT_EQ(b.report(),
              "INPUT--PROC MODEL NYRS=4;\n"
              "INPUT -- COHORT=3.000  /* first cap in 1 */;\n"
              "INPUT -- U0M0        3.000000000 (1.500000);\n"
              "INPUT -- M000        0.000000000 (20.000000);\n"
              "INPUT -- COHORT=0.000  /* first cap in 2 */;\n"
              "INPUT -- COHORT=2.000  /* first cap in 3 */;\n"
              "INPUT -- 00M0        2.000000000 (0.000000);\n");
}

TEST(Model, TwentyCovariatesFit) {
    // The first number after the history is the count, 4; the twenty after it are the covariates,
    // stored from index 0, so covariate q holds q + 1.
    Bench b("PROC MODEL NYRS=3;\nF0U 4 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20;\n");
    runmodel(b.st);
    for (int q = 0; q < 20; ++q) EXPECT_EQ(b.st.study.icov[1][1][q], q + 1.0) << q;
    // The end of the script ends the data too.
    EXPECT_EQ(b.st.rd.cmdeof, 1);
    // The reader supplies a PROC statement at the end, so callers find one here as they would
    // after a written PROC.
    EXPECT_EQ(word(b.st.rd, 1), "PROC");
}

// The late cohort comes first in the script, so rows are filled by cohort and not in script order.
// Cohort 2500 holds its history and the complement, cohort 1000 the complement alone, and chi has
// 2500 + 1 entries.
TEST(Model, OccasionsBeyondTwoThousand) {
    const std::string late = std::string(2499, '0') + "F";
    Bench b("PROC MODEL NYRS=2500;\n" + late + " 2;\nM" + std::string(2499, '0') + " 1;\n");
    runmodel(b.st);
    EXPECT_EQ(b.st.study.ncoht, 2500);
    ASSERT_EQ(b.st.study.nclass[2500], 2);
    EXPECT_EQ(b.st.study.caphis[2500][1], late);
    EXPECT_EQ(b.st.study.nclass[1], 2);
    EXPECT_EQ(b.st.study.nclass[1000], 1);
    EXPECT_EQ(b.st.lik.chi[1].size(), 2501u);
}

TEST(Model, OptionsTakeTheWordTwoAfterTheirName) {
    // NPAR of PROC MODEL replaces the pre-scan's value (here the later COLS); DEBUG is no option;
    // the word after an option's name is never read, whatever it is.
    Bench b("PROC MODEL DEBUG NPAR=3 NYRS:5 DEBUG;\nPROC ESTIMATE COLS=7;\n");
    // The separator is a word of its own, so the value is two words after the name, and ":" serves
    // as well as "=".
    runmodel(b.st);
    EXPECT_EQ(b.st.sizes.npar, 3);
    EXPECT_EQ(b.st.study.nyrs, 5);
    // With no history lines ncoht stays -1, so no cohort gets a complement cell, while chi is
    // still sized from NYRS: 5 + 1 = 6.
    EXPECT_EQ(b.st.study.ncoht, -1);
    EXPECT_EQ(b.st.lik.chi[0].size(), 6u);
}

TEST(Model, RefusedLinesEndTheRunQuotingThem) {
    const std::string twentyone = "M000 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21;";
    struct Case {
        std::string script, message;
    } cases[] = {
        {"PROC MODEL NYRS=4;\nM000;\n", "expected- n capture-history: M000;"},
        {"PROC MODEL NYRS=4;\n;\n", "expected- n capture-history: ;"},
        {"PROC MODEL NYRS=4;\nlabels;\n", "expected- n capture-history: labels;"},  // selection keeps case
        // History lines take no "="; a count and covariates are numbers in full.
        {"PROC MODEL NYRS=4;\nM000 = 20;\n", "the count of M000: \"=\" is not a number in: M000 = 20;"},
        {"PROC MODEL NYRS=4;\nM000 1FF00000 2;\n",
         "the count of M000: \"1FF00000\" is not a number (a \";\" missing at the end of a line joins the next line "
         "to it) in: M000 1FF00000 2;"},
        {"PROC MODEL NYRS=4;\nM000 2 1.5x;\n", "covariate 1 of M000: \"1.5x\" is not a number (a \";\" missing at the end of a line joins the next line to it) in: M000 2 1.5x;"},
        {"PROC MODEL NYRS=4;\nM00 5;\n", "capture history of wrong length (NYRS=4) in: M00 5;"},
        {"PROC MODEL NYRS=4;\nM0000 5;\n", "capture history of wrong length (NYRS=4) in: M0000 5;"},
        {"PROC MODEL NYRS=4;\nM0X0 5;\n", "capture history with a character outside \"0MFUmfu\" in: M0X0 5;"},
        {"PROC MODEL NYRS=4;\ncohort=50;\n",
         "capture history with a character outside \"0MFUmfu\" in: cohort=50;"},
        {"PROC MODEL NYRS=4;\nM000 -1;\n", "negative count in: M000 -1;"},
        {"PROC MODEL NYRS=4;\n" + twentyone + "\n", "more than 20 covariates in: " + twentyone},
        {"PROC MODEL NPAR=6;\n", "PROC MODEL without NYRS (the number of occasions): PROC MODEL NPAR=6;"},
        {"PROC MODEL NYRS=1;\n", "PROC MODEL with NYRS=1, fewer than 2 occasions: PROC MODEL NYRS=1;"},
        {"PROC MODEL NYRS=x;\n", "NYRS: \"x\" is not a whole number in: PROC MODEL NYRS=x;"},
        {"PROC MODEL NYRS=4.5;\n", "NYRS: \"4.5\" is not a whole number in: PROC MODEL NYRS=4.5;"},
        // A later NYRS sized the tables for three occasions only.
        {"PROC MODEL NYRS=4;\n000M 1;\nPROC ESTIMATE NYRS=3;\n",
         "no room for capture history first caught on occasion 4 (the last NYRS of the script is 3) in: 000M 1;"},
        {"PROC MODEL NYRS=4;\n0000 1;\nPROC ESTIMATE NYRS=-1;\n",
         "no room for capture history first caught on occasion 0 (the last NYRS of the script is -1) in: 0000 1;"},
    };
    // In the last two cases the tables are sized from the last NYRS in the script, while history
    // lengths are checked against the one on PROC MODEL. With NYRS=3 there are cohorts 0 to 3, so
    // 000M has the right length for 4 occasions but no row for cohort 4.
    for (const Case& c : cases) {
        // A new Bench for each case keeps the error text and the study of one script out of the
        // next.
        Bench b(c.script);
        EXPECT_TRUE(fails<FatalError>(b, [&] { runmodel(b.st); })) << c.script;
        EXPECT_EQ(b.err(), "\n *** ERROR: " + c.message + "\n") << c.script;
    }
}

// runmodel stops at the second PROC MODEL as at any other PROC and leaves it as the current
// statement. The refusal comes from model, called here directly on the same state.
TEST(Model, SecondProcModelEndsTheRun) {
    Bench b("PROC MODEL NYRS=4;\nM000 1;\nPROC MODEL NYRS=4;\nM000 2;\n");
    runmodel(b.st);
    // Asserted because the call below only means something if the second PROC MODEL is current.
    ASSERT_EQ(word(b.st.rd, 2), "MODEL");
    EXPECT_TRUE(fails<FatalError>(b, [&] { model(b.st.rd, b.st.rep, b.st.sizes, b.st.study); }));
    EXPECT_EQ(b.err(), "\n *** ERROR: only one PROC MODEL is allowed in a script; second one: PROC MODEL NYRS=4;\n");
    // The refused statement leaves the data of the first model as they were.
    EXPECT_EQ(b.st.study.obs[1][1], 1.0);
}

// This runs the whole script, not just runmodel, so the closing lines of the job are checked too.
// normalize puts <T> in place of the times, which change from run to run. Cohort 1 sums to 20 + 10
// + 4 = 34, and its three histories and the complement make nclass[1]=4.
TEST(ModelScript, DataEchoAndTraceEndToEnd) {
    RunResult r = runscript("PROC MODEL NPAR=6 NYRS=4;\nM000 20;\nMM00 10;\nUU0U 4;\n0F0F 5;\nPROC STOP;\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(normalize(r.report),
              "INPUT--PROC MODEL NPAR=6 NYRS=4;\n"
              "INPUT -- COHORT=34.000  /* first cap in 1 */;\n"
              "INPUT -- M000       20.000000000 (0.000000);\n"
              "INPUT -- MM00       10.000000000 (0.000000);\n"
              "INPUT -- UU0U        4.000000000 (0.000000);\n"
              "INPUT -- COHORT=5.000  /* first cap in 2 */;\n"
              "INPUT -- 0F0F        5.000000000 (0.000000);\n"
              "\n     CPU time in seconds for the last procedure was <T>\n"
              "\n     CPU time in minutes for this job was <T>\n"
              "\n          E X E C U T I O N   S U C C E S S F U L\n");
    EXPECT_EQ(r.out,
              "allocating memory: maxcht=4\n"
              "allocating memory: nclass[0]=1\n"
              "allocating memory: nclass[1]=4\n"
              "allocating memory: nclass[2]=2\n"
              "allocating memory: nclass[3]=1\n"
              "allocating memory: nclass[4]=1\n");
}

TEST(ModelScript, RefusedHistoryEndsWithStatusOne) {
    RunResult r = runscript("PROC MODEL NYRS=4;\nM000 20;\nMF0 3;\nPROC STOP;\n");
    EXPECT_EQ(r.status, 1);
    // Here the message also names the script file and the line of the refused statement, which the
    // Bench tests do not show.
    const std::string line = "\n *** ERROR: in.inp:3: capture history of wrong length (NYRS=4) in: MF0 3;\n";
    // The valid M000 line is missing from the report: the data are echoed only after all the
    // histories have been read, so a refused line leaves no partial echo.
    EXPECT_EQ(normalize(r.report), "INPUT--PROC MODEL NYRS=4;\n" + line);
    // The message is searched for, not compared whole, so other text on the error stream does not
    // fail the test.
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
}

}  // namespace
