// getpim: PIMs of both sexes, header tests, options, labels, the design statement and matrix in
// each mode, the printed matrix, and the input it rejects.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "script/script.h"
#include "support/support.h"

namespace {

// Statements one to a line, each closed by ";".
std::string lines(std::initializer_list<const char*> statements) {
    std::string text;
    for (const char* s : statements) text += std::string(s) + ";\n";
    return text;
}

// A PIM block read by getpim for a study of nyrs occasions, with the pre-scan sizes (NPAR and the
// largest ROWS) set by hand as PROC ESTIMATE would find them.
struct Block {
    Bench b;
    int nyrs;
    Structure& model = b.st.model;
    explicit Block(const std::string& script, int nyrs = 2, int nreal = 8, int npar = 8) : b(script), nyrs(nyrs) {
        b.st.sizes.nreal = nreal;
        b.st.sizes.npar = npar;
    }
    void read() { getpim(b.st.rd, b.st.rep, b.st.sizes, nyrs, model); }
    // Word i of the statement the read left in the reader.
    const std::string& w(int i) const { return word(b.st.rd, i); }
    // The fatal message of the read, or "" when it ends normally.
    std::string fatal() {
        try {
            read();
        } catch (const FatalError& e) {
            writefault(b.st.rep, e);
            return e.what();
        }
        return "";
    }
};

// Two occasions: real parameter 1 is survival, 2 capture; the rest fixed.
const std::string twoyears = lines({"PHI", "1", "PHI", "1", "P", "2", "P", "2", "PI", "0 0", "DLTA", "-1 -1", "DLTA", "-1 -1"});

std::vector<int> head(const std::vector<int>& row, int count) { return {row.begin(), row.begin() + count}; }

TEST(Getpim, SampleBlockFillsPimsLabelsAndIdentity) {
    Block k(lines({"PHI", "1 2 3", "PHI", "1 2 3", "P", "4 4 4", "P", "5 5 5", "PI", "6 6 6 6", "DLTA", "7 7 7 7",
                   "DLTA", "8 8 8 8", "DESIGN IDENT ROWS=8 COLS=8", "INIT"}),
            4, 8, 8);
    k.b.st.rep.tmem = 1000;
    k.read();
    const Structure& st = k.model;

    EXPECT_EQ(head(st.jsrv[0], 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(head(st.jsrv[1], 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(head(st.jp[0], 3), (std::vector<int>{4, 4, 4}));
    EXPECT_EQ(head(st.jp[1], 3), (std::vector<int>{5, 5, 5}));
    EXPECT_EQ(head(st.jpi, 4), (std::vector<int>{6, 6, 6, 6}));
    EXPECT_EQ(head(st.jdlta[0], 4), (std::vector<int>{7, 7, 7, 7}));
    EXPECT_EQ(head(st.jdlta[1], 4), (std::vector<int>{8, 8, 8, 8}));
    EXPECT_EQ(st.nrows, 8);
    EXPECT_EQ(st.ncols, 8);
    EXPECT_EQ(st.nreal, 8);  // the bound of real-parameter indices, from the pre-scan
    EXPECT_EQ(st.idmat, Design::identity);
    EXPECT_EQ(st.piopt, PiOption::all);
    EXPECT_EQ(st.dltaopt, DeltaOption::each);
    EXPECT_EQ(st.slabel, (std::vector<std::string>{"Parameter0", "PHI", "PHI", "PHI", "P", "P", "PI", "DLTA", "DLTA",
                                                   "Parameter9"}));

    ASSERT_EQ(st.desmat.size(), 9u);
    for (int r = 0; r <= 8; ++r) {
        ASSERT_EQ(st.desmat[r].size(), 9u);
        for (int c = 0; c <= 8; ++c) EXPECT_EQ(st.desmat[r][c], r == c && r > 0 ? 1.0 : 0.0) << r << "," << c;
    }

    // IDENT alone reads nothing more: the design statement is the one left.
    EXPECT_EQ(k.w(1), "DESIGN");
    EXPECT_EQ(k.w(2), "IDENT");
    EXPECT_EQ(k.b.report(),
              " INPUT -- PHI;  INPUT -- 1 2 3;\n"
              " INPUT -- PHI;  INPUT -- 1 2 3;\n"
              " INPUT -- P;  INPUT -- 4 4 4;\n"
              " INPUT -- P;  INPUT -- 5 5 5;\n"
              " INPUT -- PI;  INPUT -- 6 6 6 6;\n"
              " INPUT -- DLTA;  INPUT -- 7 7 7 7;\n"
              " INPUT -- DLTA;  INPUT -- 8 8 8 8;\n"
              " INPUT -- DESIGN IDENT ROWS=8 COLS=8;\n");
    EXPECT_EQ(k.b.out(), "\ngetpim: npar=8 nyrs=4\n");
    // 9 row pointers and 9 x 9 doubles, added to what was counted before.
    EXPECT_EQ(k.b.err(), " *** INFO-- desmat: memory used:1720\n");
}

TEST(Getpim, HeaderWordsThatAreAccepted) {
    // SRV for survival, CP and any word beginning with P for capture, pi2 in any case, D alone.
    Block k(lines({"srv", "1", "SRV", "1", "CP", "2", "PHI", "2", "pi2", "0 0", "d", "-1 -1", "dlta", "-1 -1",
                   "DESIGN IDENT"}));
    k.read();
    EXPECT_EQ(k.model.piopt, PiOption::pi2);
    EXPECT_EQ(k.model.dltaopt, DeltaOption::each);
    // The last header that names a parameter gives its label.
    EXPECT_EQ(k.model.slabel[1], "SRV");
    EXPECT_EQ(k.model.slabel[2], "PHI");
}

TEST(Getpim, WrongHeadersAndCaptureLengthAreFatal) {
    struct Case {
        std::string script, message, reportend;
    };
    const std::vector<Case> cases = {
        {lines({"X", "1"}), "expected PHI", " INPUT -- X; \n *** ERROR: expected PHI\n"},
        {lines({"PHI", "1", "PHI", "1", "Q", "2"}), "expected P-'", " INPUT -- Q; \n *** ERROR: expected P-'\n"},
        {lines({"PHI", "1", "PHI", "1", "P", "2 2"}), "not enough p pims'",
         " INPUT -- 2 2;\n\n *** ERROR: not enough p pims'\n"},
        {lines({"PHI", "1", "PHI", "1", "P", "2", "P", ""}), "not enough p pims'",
         " INPUT -- ;\n\n *** ERROR: not enough p pims'\n"},
        {lines({"PHI", "1", "PHI", "1", "P", "2", "P", "2", "PX", "0 0"}), "expected PI",
         " INPUT -- PX; \n *** ERROR: expected PI\n"},
        {lines({"PHI", "1", "PHI", "1", "P", "2", "P", "2", "PI", "0 0", "X"}), "expected DLTA",
         " INPUT -- X; \n *** ERROR: expected DLTA\n"},
        {twoyears.substr(0, twoyears.rfind("DLTA")) + "EPS;\n", "expected DLTA",
         " INPUT -- EPS; \n *** ERROR: expected DLTA\n"},
    };
    for (const Case& c : cases) {
        Block k(c.script);
        EXPECT_EQ(k.fatal(), c.message) << c.script;
        std::string report = k.b.report();
        ASSERT_GE(report.size(), c.reportend.size());
        EXPECT_EQ(report.substr(report.size() - c.reportend.size()), c.reportend) << c.script;
    }
}

TEST(Getpim, ValueListsHoldOneValuePerOccasion) {
    // Four occasions: three survival intervals, four sex proportions and sexing occasions. A list of
    // another length names its header, its sex and both counts.
    const std::string phi = lines({"PHI", "1 2 3", "PHI", "1 2 3"});
    const std::string p = lines({"P", "4 4 4", "P", "4 4 4"});
    const std::string pi = lines({"PI", "5 5 5 5"});
    const std::string dlta = lines({"DLTA", "6 6 6 6", "DLTA", "6 6 6 6"});
    struct Case {
        std::string block, message;
    } cases[] = {
        {lines({"PHI", "1"}), "the PHI list of the males holds 1 value; NYRS=4 needs 3: 1;"},
        {lines({"PHI", "1 2 3", "SRV", "1 2 3 9"}), "the SRV list of the females holds 4 values; NYRS=4 needs 3: 1 2 3 9;"},
        {phi + p + lines({"PI", "5"}), "the PI list holds 1 value; NYRS=4 needs 4: 5;"},
        {phi + p + pi + lines({"DLTA", "6 6 6 6 9"}), "the DLTA list of the males holds 5 values; NYRS=4 needs 4: 6 6 6 6 9;"},
        {phi + p + pi + lines({"DLTA", "6 6 6 6", "DLTA", ""}), "the DLTA list of the females holds 0 values; NYRS=4 needs 4: ;"},
        {phi + p + lines({"PI", "1,1,1,1"}), "the PI list holds 1 value; NYRS=4 needs 4: 1,1,1,1;"},
        {phi + p + lines({"PI", "5 5 5 x"}), "PI PIM value: \"x\" is not a whole number in: 5 5 5 x;"},
        {phi + p + pi + dlta + lines({"DESIGN ROWS=6 COLS=6x"}),
         "COLS: \"6x\" is not a whole number (a \";\" missing at the end of a line joins the next line to it) in: DESIGN ROWS=6 COLS=6x;"},
        {phi + p + pi + dlta + lines({"PROC ESTIMATE"}),
         "the PIM block ends without its design statement (DESIGN ...) before: PROC ESTIMATE;"},
    };
    for (const Case& c : cases) {
        Block k(c.block, 4);
        EXPECT_EQ(k.fatal(), c.message) << c.block;
    }
}

const std::string delta2info = "\n\n *** INFO *** alternate DELTA specified -  DELTA=1 once sex is known\n\n";
const std::string noneinfo = "\n\n *** INFO *** No DELTA's used in prob. structure.\n\n";
const std::string upto_dlta = lines({"PHI", "1", "PHI", "1", "P", "2", "P", "2", "PI", "0 0"});

TEST(Getpim, DeltaOptions) {
    {
        Block k(upto_dlta + lines({"DELTA2", "3 3", "DLTA", "4 4", "DESIGN IDENT"}));
        k.read();
        EXPECT_EQ(k.model.dltaopt, DeltaOption::delta2);
        EXPECT_EQ(head(k.model.jdlta[0], 2), (std::vector<int>{3, 3}));
        EXPECT_NE(k.b.report().find(" INPUT -- DELTA2; " + delta2info + " INPUT -- 3 3;\n"), std::string::npos);
    }
    {
        // A male DELTAnone reads no values: the next statement is the female header.
        Block k(upto_dlta + lines({"DELTAnone", "DLTA", "4 4", "DESIGN IDENT"}));
        k.read();
        EXPECT_EQ(k.model.dltaopt, DeltaOption::none);
        EXPECT_EQ(head(k.model.jdlta[0], 2), (std::vector<int>{0, 0}));
        EXPECT_EQ(head(k.model.jdlta[1], 2), (std::vector<int>{4, 4}));
        EXPECT_EQ(k.model.nrows, 4);
        EXPECT_NE(k.b.report().find(" INPUT -- DELTAnone; " + noneinfo + " INPUT -- DLTA;  INPUT -- 4 4;\n"),
                  std::string::npos);
    }
    {
        // The later header wins.
        Block k(upto_dlta + lines({"DELTA2", "3 3", "deltaNONE", "DESIGN IDENT"}));
        k.read();
        EXPECT_EQ(k.model.dltaopt, DeltaOption::none);
        EXPECT_EQ(k.w(1), "DESIGN");
    }
    {
        Block k(upto_dlta + lines({"DELTAnone", "DELTA2", "4 4", "DESIGN IDENT"}));
        EXPECT_EQ(k.fatal(),
                  "DELTA2 cannot follow a male DELTAnone header, which reads no male sex-determination PIM: DELTA2;");
    }
}

TEST(Getpim, LabelsOfUnnamedAndLongHeaders) {
    const char* longword = "PHI_of_adults_in_the_breeding_colony_over_the_whole_winter";
    Block k(lines({longword, "1", "PHI", "1", "P", "3", "P", "3", "PI", "0 0", "DLTA", "-1 -1", "DLTA", "-1 -1",
                   "DESIGN IDENT"}),
            2, 3);
    k.read();
    // Parameter 1 was last named by the female header; parameter 2 by none.
    EXPECT_EQ(k.model.slabel, (std::vector<std::string>{"Parameter0", "PHI", "Parameter2", "P", "Parameter4"}));
    Block m(lines({"PHI", "1", longword, "1", "P", "2", "P", "2", "PI", "0 0", "DLTA", "-1 -1", "DLTA", "-1 -1",
                   "DESIGN IDENT"}));
    m.read();
    EXPECT_EQ(m.model.slabel[1], longword);
}

TEST(Getpim, DesignRowsPrintedToTheCharacter) {
    // Largest PIM value 5; COLS=3 gives a 5 by 3 matrix, one row statement each and a closing one.
    Block k(lines({"PHI", "1 2 2", "PHI", "1 2 2", "P", "3 3 3", "P", "3 3 3", "PI", "4 4 4 4", "DLTA", "5 5 5 5",
                   "DLTA", "5 5 5 5", "DESIGN ROWS=5 COLS=3", "1 0 0", "1 1 0", "0 0 1", "-1.5 12.5", "0 -0.5 1",
                   "INIT", "ALL=0.5"}),
            4, 5, 3);
    k.read();
    const Structure& st = k.model;
    EXPECT_EQ(st.idmat, Design::matrix);
    EXPECT_EQ(st.nrows, 5);
    EXPECT_EQ(st.ncols, 3);
    EXPECT_EQ(st.desmat[4], (std::vector<double>{0.0, -1.5, 12.5, 0.0}));
    EXPECT_EQ(k.w(1), "INIT");

    const std::string matrix =
        "DESIGN Matrix:\n"
        "  1.0  0.0  0.0\n"
        "  1.0  1.0  0.0\n"
        "  0.0  0.0  1.0\n"
        " -1.5 12.5  0.0\n"
        "  0.0 -0.5  1.0\n";
    std::string report = k.b.report();
    std::string tail = " INPUT -- DESIGN ROWS=5 COLS=3;\n INPUT -- 1 0 0;\n INPUT -- 1 1 0;\n INPUT -- 0 0 1;\n"
                       " INPUT -- -1.5 12.5;\n INPUT -- 0 -0.5 1;\n INPUT -- INIT;\n" +
                       matrix + "\n";
    ASSERT_GE(report.size(), tail.size());
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
    EXPECT_EQ(k.b.out(), "\ngetpim: npar=3 nyrs=4\n" + matrix);
    EXPECT_EQ(k.b.err(), " *** INFO-- desmat: memory used:240\n");  // 6 pointers + 6 x 4 doubles
}

TEST(Getpim, OnedigAndDefaultColumns) {
    {
        Block k(twoyears + lines({"DESIGN ONEDIG", "1 0", "1 -1", "END"}));
        k.read();
        EXPECT_EQ(k.b.out(), "\ngetpim: npar=8 nyrs=2\nDESIGN Matrix:\n10\n1-1\n");
    }
    {
        // COLS defaults to the largest PIM value, not to ROWS of the same statement.
        Block k(twoyears + lines({"DESIGN ROWS=3", "1", "0 1", "1 1", "END"}));
        k.read();
        EXPECT_EQ(k.model.nrows, 3);
        EXPECT_EQ(k.model.ncols, 2);
        EXPECT_EQ(k.model.desmat[3], (std::vector<double>{0.0, 1.0, 1.0}));
        EXPECT_EQ(k.model.slabel[3], "Parameter3");
        EXPECT_EQ(k.w(1), "END");
    }
}

TEST(Getpim, RowColValTriplets) {
    {
        // The first row is read whatever its sign; later a sign ends the list. Only the first
        // triplet is echoed; a non-square identity is printed.
        Block k(twoyears + lines({"DESIGN IDENT ROWCOLVAL COLS=3", "+2 3 0.5", "1 2 -2", "-1 1 1", "PROC TEST"}));
        k.read();
        const Structure& st = k.model;
        EXPECT_EQ(st.idmat, Design::identity);
        EXPECT_EQ(st.desmat[1], (std::vector<double>{0.0, 1.0, -2.0, 0.0}));
        EXPECT_EQ(st.desmat[2], (std::vector<double>{0.0, 0.0, 1.0, 0.5}));
        EXPECT_EQ(k.w(1), "-1");
        std::string report = k.b.report();
        std::string tail = " INPUT -- DESIGN IDENT ROWCOLVAL COLS=3;\n INPUT -- +2 3 0.5;\n"
                           "DESIGN Matrix:\n  1.0 -2.0  0.0\n  0.0  1.0  0.5\n\n";
        ASSERT_GE(report.size(), tail.size());
        EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
    }
    {
        // Square: entries applied, nothing printed; a statement not beginning with a digit ends.
        Block k(twoyears + lines({"DESIGN IDENT ROWCOLVAL", "1 2 3", "END"}));
        k.read();
        EXPECT_EQ(k.model.desmat[1][2], 3.0);
        EXPECT_EQ(k.w(1), "END");
        EXPECT_EQ(k.b.report().find("DESIGN Matrix"), std::string::npos);
        EXPECT_EQ(k.b.out().find("DESIGN Matrix"), std::string::npos);
    }
    {
        // Without IDENT the triplets fill a zero matrix.
        Block k(twoyears + lines({"DESIGN ROWCOLVAL", "-1 1 1", "1 1 1"}));
        k.read();
        EXPECT_EQ(k.model.desmat[1][1], 0.0);
        EXPECT_EQ(k.w(1), "-1");
    }
}

TEST(Getpim, EachBlockStartsAfresh) {
    Block k(lines({"PHI", "1", "PHI", "1", "P", "2", "P", "2", "PI2", "3 3", "DELTA2", "4 4", "DLTA", "4 4",
                   "DESIGN IDENT ROWS=8 COLS=8"}) +
            twoyears + lines({"DESIGN IDENT"}));
    k.read();
    EXPECT_EQ(k.model.piopt, PiOption::pi2);
    EXPECT_EQ(k.model.dltaopt, DeltaOption::delta2);
    k.read();
    EXPECT_EQ(k.model.nrows, 2);
    EXPECT_EQ(k.model.ncols, 2);
    EXPECT_EQ(k.model.piopt, PiOption::all);
    EXPECT_EQ(k.model.dltaopt, DeltaOption::each);
    EXPECT_EQ(k.model.slabel[3], "Parameter3");
    EXPECT_EQ(k.model.desmat.size(), 3u);
}

TEST(Getpim, LabelSlotsBeyondTheRowsOfThePrescan) {
    // nreal 2 gives slots 0..3; a PIM value of 12 still gets its label, and ROWS its slots.
    Block k(lines({"PHI", "1", "PHI", "1", "P", "12", "P", "2", "PI", "0 0", "DLTA", "-1 -1", "DLTA", "-1 -1",
                   "DESIGN IDENT ROWS=20 COLS=12"}),
            2, 2);
    k.read();
    ASSERT_GE(k.model.slabel.size(), 22u);
    EXPECT_EQ(k.model.slabel[12], "P");
    EXPECT_EQ(k.model.slabel[21], "Parameter21");
    EXPECT_EQ(k.model.nrows, 20);
}

TEST(Getpim, FixedConstantBound) {
    Block k(lines({"PHI", "-998", "PHI", "-999"}));
    EXPECT_EQ(k.fatal(), "PIM value -999 is below -998 and names no fixed constant: -999;");
    EXPECT_EQ(k.model.jsrv[0][0], -998);
}

TEST(Getpim, DesignEntriesAndCovariateCodes) {
    struct Case {
        const char* entry;
        const char* message;  // "" when accepted
    };
    // Codes -101..-120 name covariates 1..20 (index floor(-d - 101)); -100 is a plain coefficient.
    const std::vector<Case> cases = {
        {"-100", ""},
        {"-101", ""},
        {"-120.9", ""},
        {"-100.5", "design entry -100.5 names no individual covariate (codes -101 to -120): -100.5 1;"},
        {"-121", "design entry -121 names no individual covariate (codes -101 to -120): -121 1;"},
        {"-1e300", "design entry -1e300 names no individual covariate (codes -101 to -120): -1e300 1;"},
    };
    for (const Case& c : cases) {
        // Row 1 is a survival parameter, so a covariate is allowed there.
        Block k(twoyears + "DESIGN ROWS=2;\n" + c.entry + " 1;\n0 1;\nEND;\n");
        EXPECT_EQ(k.fatal(), c.message) << c.entry;
        if (!*c.message) {
            EXPECT_EQ(k.model.desmat[1][1], realval(c.entry));
        }
    }
    Block k(twoyears + lines({"DESIGN IDENT ROWCOLVAL", "1 1 -100.5"}));
    EXPECT_EQ(k.fatal(), "design entry -100.5 names no individual covariate (codes -101 to -120): 1 1 -100.5;");
}

TEST(Getpim, CovariatesOnlyInSurvivalParameters) {
    const std::string message =
        " has an individual covariate in its design row, but a capture, sex-proportion or sex-determination PIM "
        "names it; covariates may enter survival parameters only";
    {
        Block k(twoyears + lines({"DESIGN", "1 -101", "1 -102", "END"}));
        EXPECT_EQ(k.fatal(), "real parameter 2 (P)" + message);
        EXPECT_NE(k.b.report().find(" INPUT -- END;\n"), std::string::npos);
    }
    {
        Block k(lines({"PHI", "1", "PHI", "1", "P", "2", "P", "2", "PI", "3 0", "DLTA", "-1 -1", "DLTA", "-1 -1",
                       "DESIGN", "1 0 0", "0 1 0", "0 0 -110", "END"}));
        EXPECT_EQ(k.fatal(), "real parameter 3 (PI)" + message);
    }
    {
        Block k(lines({"PHI", "1", "PHI", "1", "P", "2", "P", "2", "PI", "0 0", "DLTA", "-1 3", "DLTA", "-1 -1",
                       "DESIGN ROWCOLVAL", "3 1 -101", "END"}));
        EXPECT_EQ(k.fatal(), "real parameter 3 (DLTA)" + message);
    }
    {
        // With an identity design the entries are never used.
        Block k(twoyears + lines({"DESIGN IDENT ROWCOLVAL", "2 2 -101", "END"}));
        EXPECT_EQ(k.fatal(), "");
    }
}

TEST(Getpim, DesignShapeErrors) {
    struct Case {
        std::string design, message;
    };
    const std::vector<Case> cases = {
        {lines({"DESIGN", "1 0 0"}), "design row 1 has 3 numbers but the design matrix has 2 columns: 1 0 0;"},
        {lines({"DESIGN ROWCOLVAL", "3 1 1"}),
         "ROWCOLVAL entry at row 3, column 1 lies outside the 2 by 2 design matrix: 3 1 1;"},
        {lines({"DESIGN ROWCOLVAL", "1 1 1", "1 3 1"}),
         "ROWCOLVAL entry at row 1, column 3 lies outside the 2 by 2 design matrix: 1 3 1;"},
        {lines({"DESIGN IDENT ROWCOLVAL", "1 0 1"}),
         "ROWCOLVAL entry at row 1, column 0 lies outside the 2 by 2 design matrix: 1 0 1;"},
        {lines({"DESIGN IDENT ROWS=1"}), "ROWS=1 is smaller than the largest PIM value 2: DESIGN IDENT ROWS=1;"},
        {lines({"DESIGN COLS=-1"}), "ROWS and COLS must not be negative: DESIGN COLS=-1;"},
    };
    for (const Case& c : cases) {
        Block k(twoyears + c.design);
        EXPECT_EQ(k.fatal(), c.message) << c.design;
    }
}

TEST(Getpim, ScriptEndingInsideTheBlock) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // The end-of-script words "PROC STOP" pass the capture header test.
        {lines({"PHI", "1", "PHI", "1"}), "a capture header"},
        {lines({"PHI", "1", "PHI"}), "a survival PIM"},
        {twoyears, "the design statement"},
        {twoyears + lines({"DESIGN", "1 0"}), "design row 2"},
    };
    for (const auto& [script, expected] : cases) {
        Block k(script);
        EXPECT_EQ(k.fatal(), "the script ends inside the PIM block, where " + expected + " was expected") << script;
    }
    // After the rows, the end of the script is the statement left for PROC ESTIMATE.
    Block k(twoyears + lines({"DESIGN", "1 0", "0 1"}));
    EXPECT_EQ(k.fatal(), "");
    EXPECT_EQ(k.w(1), "PROC");
    EXPECT_EQ(k.w(2), "STOP");
}

}  // namespace
