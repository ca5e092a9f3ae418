// FIXED and INIT: fixed constants and every form of initial values.
#include <gtest/gtest.h>

#include <cmath>

#include "script/script.h"
#include "support/support.h"

// The work vector as PROC ESTIMATE creates it: mpar + 1 entries of 0.5.
static std::vector<double> fresh(int mpar) { return std::vector<double>(mpar + 1, 0.5); }

// INIT read from the bench's script for the bench's model, as the first model of the run unless
// said otherwise; npar is PROC MODEL's NPAR.
static void init(Bench& b, std::vector<double>& ppar, int modnum = 1, int npar = 0) {
    // The values land in ppar in place; entry 0 is a spare, so parameter i is ppar[i].
    inital(b.st.rd, b.st.rep, b.st.model, modnum, npar, ppar);
}

// The first value of the list goes to fix[3], so nfixed is the index of the last constant set, not
// the length of the list: two values give 4.
TEST(Consrt, ListSetsConstantsFromTwoOn) {
    Bench b("0.9 0.8;\nINIT;\n");
    b.st.model.fix[4] = 7.0;  // an earlier FIXED left a third constant
    b.st.model.fix[5] = 6.0;
    b.st.model.nfixed = 2;
    consrt(b.st.rd, b.st.rep, b.st.model);
    EXPECT_EQ(b.st.model.nfixed, 4);
    EXPECT_EQ(b.st.model.fix[3], 0.9);
    EXPECT_EQ(b.st.model.fix[4], 0.8);
    EXPECT_EQ(b.st.model.fix[5], 6.0);  // beyond the list: kept
    EXPECT_EQ(word(b.st.rd, 1), "INIT");  // the statement after the list is current
    EXPECT_EQ(b.report(), "");        // neither statement is echoed
}

TEST(Consrt, ListLongerThanTheTableIsFatal) {
    std::string list;
    // One value more than the table takes. Counting from fix[3], 997 values would end at fix[999].
    for (int i = 0; i < 998; ++i) list += "0.5 ";
    Bench b(list + ";\n");
    EXPECT_TRUE(fails<FatalError>(b, [&] { consrt(b.st.rd, b.st.rep, b.st.model); }));
    EXPECT_NE(b.err().find("FIXED list longer than the 997 constants the table holds"), std::string::npos);
}

struct InitCase {
    const char* statement;
    // Without the spare entry 0, which is why the comparison below starts at begin() + 1.
    std::vector<double> expected;  // entries 1..
};

TEST(Inital, ValueForms) {
    // B(i) and Betas give values on the logit scale, stored as e^x / (e^x + 1): 0 becomes 0.5, 1
    // about 0.731 and -1 about 0.269. The results are compared exactly, so another form of the
    // same formula, such as 1 / (1 + e^-x), could fail in the last bit.
    const double e1 = std::exp(1.0) / (std::exp(1.0) + 1), em1 = std::exp(-1.0) / (std::exp(-1.0) + 1);
    const double e15 = std::exp(1.5) / (std::exp(1.5) + 1);
    // In the plain list 0.995 and 1.2 both come down to 0.99, while -0.1 is kept as given. An
    // empty betas list, and RETAIN in the first model, leave the start of 0.5.
    const InitCase cases[] = {
        {"0.8 0.995 1.2 -0.1;", {0.8, 0.99, 0.99, -0.1}},
        {"ALL = 0.3;", {0.3, 0.3, 0.3, 0.5}},  // nrows is 3: the extra column keeps 0.5
        {"B(2)=1.5;", {0.5, e15, 0.5, 0.5}},
        {"Betas 0 1 -1;", {0.5, e1, em1, 0.5}},
        {"betas;", {0.5, 0.5, 0.5, 0.5}},
        {"RETAIN;", {0.5, 0.5, 0.5, 0.5}},
    };
    for (const InitCase& c : cases) {
        Bench b(std::string(c.statement) + "\n");
        // One less than the entries of the work vector, to show that ALL stops at nrows while the
        // plain list fills all four.
        b.st.model.nrows = 3;
        std::vector<double> ppar = fresh(4);
        init(b, ppar);
        EXPECT_EQ(std::vector<double>(ppar.begin() + 1, ppar.end()), c.expected) << c.statement;
        EXPECT_EQ(b.report().substr(0, 7), "INPUT--") << c.statement;
        EXPECT_EQ(b.out().substr(0, 15), ">>>sub initial\n") << c.statement;
    }
    EXPECT_NEAR(e15, 0.8176, 1e-4);
}

// The console shows the words as typed: 0.995 appears unchanged, since the cap of 0.99 touches
// only the stored value.
TEST(Inital, PlainListWritesItsWordsToTheConsole) {
    Bench b("0.8 0.995;\n");
    std::vector<double> ppar = fresh(2);
    init(b, ppar);
    EXPECT_EQ(b.out(), ">>>sub initial\n>>>words:0.8,0.995,.lstwrd=2\n>>>words(1)=0.8\n>>>words(2)=0.995\n");
    EXPECT_EQ(b.report(), "INPUT--0.8 0.995;\n");
}

TEST(Inital, SmartByLabel) {
    Bench b("SMART 0.8 0.5 0.3 0.4 0.35;\n");
    b.st.model.nrows = 5;
    // Values go by the kind of label, not by row: P(2) takes the third value, CP(3) the fourth and
    // CP*(4) the fifth. PI ends at 0.5, which is both its start and the second value.
    b.st.model.slabel = {"", "PHI(1)", "P(2)", "CP(3)", "CP*(4)", "PI"};
    std::vector<double> ppar = fresh(5);
    init(b, ppar);
    EXPECT_EQ(ppar, (std::vector<double>{0.5, 0.8, 0.3, 0.4, 0.35, 0.5}));
}

// SRV takes the first value and MOVE the second. P and CP draw on the third and fourth, which are
// not given, so they keep 0.5.
TEST(Inital, SmartWithMissingValuesLeavesThoseParameters) {
    Bench b("SMART 0.8 0.6;\n");
    b.st.model.nrows = 4;
    b.st.model.slabel = {"", "SRV", "MOVE", "P(1)", "CP"};
    std::vector<double> ppar = fresh(4);
    init(b, ppar);
    EXPECT_EQ(ppar, (std::vector<double>{0.5, 0.8, 0.6, 0.5, 0.5}));
}

// Names and indices in the list are ignored: S(7)=0.7 fills entry 1, not 7, and the next two
// statements fill entries 2 and 3.
TEST(Inital, VeldanTakesValuesInOrderUpToEnd) {
    Bench b("VELDAN;\nS(7)=0.7;\nX Y 0.1;\nX=0.2;\nEND;\nNEXT;\n");
    std::vector<double> ppar = fresh(4);
    init(b, ppar);
    EXPECT_EQ(ppar, (std::vector<double>{0.5, 0.7, 0.1, 0.2, 0.5}));
    // END is still the current statement, so NEXT has not been consumed.
    EXPECT_EQ(word(b.st.rd, 1), "END");
    EXPECT_EQ(b.report(), "INPUT--VELDAN;\n");  // the list itself is not echoed
}

TEST(Inital, AProcedureStatementEndsTheListOrStandsForTheValueStatement) {
    // The procedure statement is left for the driver, with a warning: nothing swallows it.
    Bench list("VELDAN;\nS(7)=0.7;\nPROC TEST;\nEND;\n");
    std::vector<double> ppar = fresh(4);
    init(list, ppar);
    // The value read before PROC TEST is kept; the END after it is never reached.
    EXPECT_EQ(ppar, (std::vector<double>{0.5, 0.7, 0.5, 0.5, 0.5}));
    EXPECT_EQ(word(list.st.rd, 2), "TEST");
    EXPECT_EQ(list.report(),
              "INPUT--VELDAN;\n *** WARNING: the VELDAN list has no END before PROC TEST, which is run next\n");

    Bench none("PROC TEST;\n");
    ppar = fresh(4);
    init(none, ppar);
    EXPECT_EQ(ppar, fresh(4));
    EXPECT_EQ(word(none.st.rd, 2), "TEST");
    EXPECT_EQ(none.report(), " *** WARNING: INIT has no value statement before PROC TEST, which is run next\n");
}

TEST(Inital, VeldanEndsAtTheEndOfTheScript) {
    Bench b("VELDAN;\nA=0.1;\n");
    std::vector<double> ppar = fresh(3);
    init(b, ppar);
    EXPECT_EQ(ppar, (std::vector<double>{0.5, 0.1, 0.5, 0.5}));
    // Running out of script closes the list like END does, without an error, and the flag records
    // it.
    EXPECT_EQ(b.st.rd.cmdeof, 1);
}

// From the second model on, RETAIN keeps the vector as it is and prints it, up to the smaller of
// NPAR and the entries it holds.
TEST(Inital, RetainListsTheEntriesThatExist) {
    Bench b("RETAIN;\n");
    std::vector<double> ppar = fresh(3);
    init(b, ppar, 2, 5);  // NPAR 5, but the work vector holds 3
    EXPECT_EQ(b.report(), "INPUT--RETAIN;\n1 0.500000\n2 0.500000\n3 0.500000\n");
}

TEST(Inital, RetainWithoutAnEarlierModelWarns) {
    Bench b("RETAIN;\n");
    std::vector<double> ppar = fresh(3);
    init(b, ppar, 1, 3);
    EXPECT_EQ(b.report(), "INPUT--RETAIN;\n *** WARNING: NO PREV MODEL FOR RETAIN\n");
}

// Entries 1 to 3 exist, and each statement reaches just past one end: a fourth value, or index 4
// or 0. Index 0 is refused although the vector has that element, because it is the spare.
TEST(Inital, ListsOutsideTheWorkVectorAreFatal) {
    const char* statements[] = {
        "0.1 0.2 0.3 0.4;",
        "Betas 1 2 3 4;",
        "B(4)=1;",
        "B(0)=1;",
        "VELDAN;\nA=1;\nB=1;\nC=1;\nD=1;\nEND;",
    };
    for (const char* s : statements) {
        Bench b(std::string(s) + "\n");
        std::vector<double> ppar = fresh(3);
        EXPECT_TRUE(fails<FatalError>(b, [&] { init(b, ppar); })) << s;
        EXPECT_NE(b.err().find("of the work vector"), std::string::npos) << s << b.err();
    }
}
