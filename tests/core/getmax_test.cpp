// The pre-scan: table sizes, the stop rule, and the rewind.
#include <gtest/gtest.h>

#include "support/support.h"

// The counts of cohorts 0 to upto, both included, so upto + 1 values. nclass must hold at least
// that many, or the copy runs past its end.
static std::vector<int> counts(const Sizes& st, int upto) {
    return std::vector<int>(st.nclass.begin(), st.nclass.begin() + upto + 1);
}

// A history belongs to the cohort of its first column that is not 0, and one of zeros alone to
// cohort 0. Each count starts at 1: M000 and MM00 bring cohort 1 to 3, and mxcl1 is the largest
// count.
TEST(Getmax, CountsHistoriesPerCohort) {
    Bench b("PROC MODEL NPAR=6 NYRS=4;\nM000 20;\nMM00 10;\n0F00 5;\n0000 1;\nPROC STOP;\n");
    getmax(b.st.rd, b.st.rep, b.st.sizes);
    EXPECT_EQ(b.st.sizes.maxcht, 4);
    EXPECT_EQ(counts(b.st.sizes, 4), (std::vector<int>{2, 3, 2, 1, 1}));
    EXPECT_EQ(b.st.sizes.mxcl1, 3);
    EXPECT_EQ(b.st.sizes.npar, 6);
}

TEST(Getmax, WhatCountsAsAHistory) {
    // Outside the alphabet: not counted. An empty statement and a row of numbers starting "0" are.
    Bench b("NYRS=3;\nM0X0 1;\nM1F0 1;\n;\n0 1 2;\nU 4;\n");
    getmax(b.st.rd, b.st.rep, b.st.sizes);
    // ";" and "0 1 2" count toward cohort 0, "NYRS=3" does not count, "U" toward cohort 1.
    EXPECT_EQ(counts(b.st.sizes, 3), (std::vector<int>{3, 2, 1, 1}));
}

// COLS and NPAR set the same size, so npar goes 3, 5, 4 and ends at the last value, not the
// largest.
TEST(Getmax, LaterOptionsReplaceEarlierOnesButRowsKeepsTheLargest) {
    Bench b("PROC MODEL NPAR=3 NYRS=4;\nDESIGN ROWS=9 COLS=5;\nDESIGN ROWS=7 COLS=4;\n");
    getmax(b.st.rd, b.st.rep, b.st.sizes);
    EXPECT_EQ(b.st.sizes.npar, 4);
    EXPECT_EQ(b.st.sizes.nreal, 9);
    EXPECT_EQ(b.st.sizes.maxcht, 4);
}

// Without NYRS the scan runs past PROC STOP, so the later ESTIMATE and NPAR still count.
TEST(Getmax, StopsAtProcStopOnlyAfterAPositiveNyrs) {
    Bench withnyrs("PROC MODEL NYRS=2;\nPROC STOP;\nPROC ESTIMATE;\nMM 1;\n");
    getmax(withnyrs.st.rd, withnyrs.st.rep, withnyrs.st.sizes);
    EXPECT_EQ(withnyrs.st.sizes.maxmod, 0);
    EXPECT_EQ(counts(withnyrs.st.sizes, 2), (std::vector<int>{1, 1, 1}));

    Bench without("PROC STOP;\nPROC ESTIMATE;\nNPAR=2;\n");
    getmax(without.st.rd, without.st.rep, without.st.sizes);
    EXPECT_EQ(without.st.sizes.maxmod, 1);
    EXPECT_EQ(without.st.sizes.npar, 2);
}

// Only PROC TEST is left out; lower case, longer names and the short EST all count.
TEST(Getmax, CountsEveryStatementTheDriverRunsAsEstimate) {
    Bench b("PROC estimate;\nPROC ESTI;\nPROC ESTIMATION X;\nPROC TEST;\nPROC EST;\n");
    getmax(b.st.rd, b.st.rep, b.st.sizes);
    EXPECT_EQ(b.st.sizes.maxmod, 4);
}

TEST(Getmax, RewindsWithNothingCarriedOver) {
    Bench b("PROC TITLE 'x'; PROC MODEL NYRS=2;\n/* final comment without a semicolon\n");
    getmax(b.st.rd, b.st.rep, b.st.sizes);
    EXPECT_EQ(b.st.rd.string, "");
    // The end-of-script mark is cleared by hand before the reader is used again from the top.
    b.st.rd.cmdeof = 0;
    EXPECT_EQ(getcmd(b.st.rd, b.st.rep), 1);
    EXPECT_EQ(word(b.st.rd, 2), "TITLE");
}

TEST(Getmax, NyrsAboveTheOldTableSize) {
    std::string history(2500, '0');
    history.back() = 'M';
    Bench b("PROC MODEL NYRS=2500;\n" + history + " 3;\n");
    getmax(b.st.rd, b.st.rep, b.st.sizes);
    EXPECT_EQ(b.st.sizes.maxcht, 2500);
    // Index 0 is in use, so cohort 2500 needs 2501 entries; stopping here keeps the next line
    // within the vector.
    ASSERT_GE(b.st.sizes.nclass.size(), 2501u);
    EXPECT_EQ(b.st.sizes.nclass[2500], 2);
    EXPECT_EQ(b.st.sizes.mxcl1, 2);
}
