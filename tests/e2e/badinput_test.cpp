// Malformed scripts, one or more for every fatal message of the program: each ends with exit
// status 1 and its message (or, where noted, a warning and a normal end), never with a crash, an
// endless run or an allocation the machine cannot make. The scripts run through runtext.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/support.h"

namespace {

// Feeds small faulty scripts to the whole program and checks how it stops. The scripts are put
// together from shared pieces: a valid data set, an estimate statement and a PIM block whose parts
// can be swapped, so that a case differs from a working script mainly at its fault. Tables of
// cases go through check, which wants status 1 and the expected message on both the error stream
// and the report. Scripts that should only warn, or end normally, are run separately and compared
// by hand.
const std::string data = "PROC MODEL NPAR=4 NYRS=3;\nMM0 30;\nM00 50;\nFF0 25;\nUU0 10;\n0MM 20;\n0U0 25;\n";
// The data declare 4 parameters and 3 occasions, so histories have three characters. Text appended
// after this statement is read as part of the estimate, which is why cases add their PIM, INIT or
// FIXED lines here.
const std::string estimate = data + "PROC ESTIMATE;\n";

// A PIM block of constant parameters with the given survival, sex-proportion and design lines.
std::string pim(const std::string& phi = "1 1", const std::string& pi = "3 3 3",
                const std::string& design = "DESIGN IDENT ROWS=4 COLS=4;\n") {
    // The headers must come in this order: PHI twice, P twice, PI once, DLTA twice. With 3
    // occasions PHI and P take two values, PI and DLTA three. The defaults number the parameters 1
    // for PHI, 2 for P, 3 for PI and 4 for DLTA, matching NPAR=4 and the 4 by 4 design. The phi
    // text serves both PHI headers, and the design text must bring its own semicolon and newline.
    return "PIM;\nPHI;\n" + phi + ";\nPHI;\n" + phi + ";\nP;\n2 2;\nP;\n2 2;\nPI;\n" + pi +
           ";\nDLTA;\n4 4 4;\nDLTA;\n4 4 4;\n" + design;
}
// A complete valid block, for cases whose fault lies in a statement after it or in the options of
// PROC ESTIMATE.
const std::string ident = pim();

// The text of the last fatal message on the error stream ("" when there is none).
std::string lasterror(const std::string& err) {
    // The leading newline ties the mark to the start of a line. An internal error is printed with
    // another prefix, so it yields an empty text here and cannot pass for the expected user error,
    // although it also ends with status 1.
    const std::string mark = "\n *** ERROR: ";
    std::size_t at = err.rfind(mark);
    // Searching from the end matters for messages that carry a prefix of their own: the inner one
    // is found, not the one wrapped around it.
    if (at == std::string::npos) return "";
    std::string text = err.substr(at + mark.size());
    // Only the one newline that closes the printed message is dropped. A newline belonging to the
    // message itself stays, as the KASTELO case expects.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The message is compared as a prefix, so a case may leave out a long tail such as the statement
// quoted after "in: ". It must not be empty, since an empty prefix matches whatever was printed.
struct Case {
    const char* what;
    std::string script;
    std::string message;  // the start of the fatal message
};

// The expectations do not abort, so a failing case is reported under its label and the rest of the
// table still runs.
void check(const Case& c) {
    textrun r = runtext(c.script);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(lasterror(r.err).substr(0, c.message.size()), c.message) << c.what << "\n" << r.err;
    EXPECT_EQ(lasterror(r.report).substr(0, c.message.size()), c.message) << c.what;
}

}  // namespace

// Covers procedure names that are refused, a stray statement after a title and a comment that is
// never closed. The two scripts after the table behave differently from it and so do not use
// check.
TEST(BadInput, DriverAndReader) {
    const Case cases[] = {
        // The message carries its own prefix, so the line shows inside the one runerror adds.
        {"KASTELO", "PROC KASTELO;\n", "KASTELO not implemented in brantolex\n"},
        {"SAMPLESIZE", "PROC SAMPLESIZE;\n", "SAMPLESIZE not implemented in brantolex"},
        {"BMDPAR", "PROC BMDPAR;\n", "BMDPAR not implemented in brantolex\n"},
        {"IDENTF", "PROC IDENTF;\n", "IDENTF not implemented in brantolex\n"},
        {"statement after a title", "PROC TITLE 'x';\nNPAR=3;\n", "expected a PROC statement, found: NPAR=3;"},
        {"open comment", "PROC TITLE 'x' /* note;\nPROC STOP;\n", "No closing comment string **/)."},
    };
    for (const Case& c : cases) check(c);

    // A script that does not open with PROC is turned down on standard output, naming the first
    // word of the statement, so the fatal message mark is not looked for.
    textrun first = runtext("NPAR=3;\nPROC STOP;\n");
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.out, "error- PROC statement missing.\n------ NPAR\n");

    // An unknown procedure is only warned of, and the run goes on to PROC STOP and ends with
    // status 0.
    textrun unknown = runtext("PROC XYZ;\nPROC STOP;\n");
    EXPECT_EQ(unknown.status, 0);
    EXPECT_NE(unknown.report.find(" *** WARNING: unknown procedure XYZ\n"), std::string::npos);
}

// A data line is a history of NYRS characters, a count and up to 20 covariates; M000 has four
// characters where three are due. In the "no room" case the history fits its own PROC MODEL with 4
// occasions, but room was laid out for the last NYRS of the script, 3, so a first capture on
// occasion 4 has no place.
TEST(BadInput, DataLines) {
    const Case cases[] = {
        {"no count", "PROC MODEL NYRS=3;\nM00;\n", "expected- n capture-history: M00;"},
        {"short history", "PROC MODEL NYRS=3;\nM000 2;\n", "capture history of wrong length (NYRS=3) in: M000 2;"},
        {"bad letter", "PROC MODEL NYRS=3;\nMX0 2;\n",
         "capture history with a character outside \"0MFUmfu\" in: MX0 2;"},
        {"negative count", "PROC MODEL NYRS=3;\nM00 -2;\n", "negative count in: M00 -2;"},
        {"21 covariates", "PROC MODEL NYRS=3;\nM00 2 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1;\n",
         "more than 20 covariates in: "},
        {"no NYRS", "PROC MODEL NPAR=4;\n", "PROC MODEL without NYRS (the number of occasions): PROC MODEL NPAR=4;"},
        {"one occasion", "PROC MODEL NYRS=1;\n", "PROC MODEL with NYRS=1, fewer than 2 occasions: PROC MODEL NYRS=1;"},
        {"second PROC MODEL", "PROC MODEL NYRS=3;\nM00 1;\nPROC MODEL NYRS=3;\n",
         "only one PROC MODEL is allowed in a script; second one: PROC MODEL NYRS=3;"},
        {"no room", "PROC MODEL NYRS=4;\n000M 1;\nPROC TEST NYRS=3;\n",
         "no room for capture history first caught on occasion 4 (the last NYRS of the script is 3) in: 000M 1;"},
        {"labels block", "PROC MODEL NYRS=3;\nLABELS;\nS(1)=phi;\nM00 5;\n",
         "Unidentified command in LABELS of PROC MODEL."},
    };
    for (const Case& c : cases) check(c);
}

// The same two refusals are tried in the data lines, the design matrix, FIXED, the INIT forms and
// PROC TEST. The exponents 999 and 400 lie past the largest double, about 1.8e308. A sign does not
// turn a word into a number: -inf is refused as a word, while -1e999 is refused as not finite.
TEST(BadInput, NumbersThatAreNotNumbersOrNotFinite) {
    // Words that read as infinity or not-a-number are not numbers; numbers that overflow are not finite.
    const Case cases[] = {
        {"count inf", "PROC MODEL NYRS=3;\nM00 inf;\n", "the count of M00: \"inf\" is not a number in: M00 inf;"},
        {"count nan", "PROC MODEL NYRS=3;\nM00 NaN;\n", "the count of M00: \"NaN\" is not a number in: M00 NaN;"},
        {"count overflow", "PROC MODEL NYRS=3;\nM00 1e999;\n", "number 1e999 is not finite in: M00 1e999;"},
        {"covariate", "PROC MODEL NYRS=3;\nM00 2 0.5 -1e999;\n", "number -1e999 is not finite in: M00 2 0.5 -1e999;"},
        {"design entry", estimate + pim("1 1", "3 3 3", "DESIGN ROWS=4 COLS=4;\n1 nan 0 0;\n"),
         "design entry: \"nan\" is not a number in: 1 nan 0 0;"},
        {"ROWCOLVAL value", estimate + pim("1 1", "3 3 3", "DESIGN ROWCOLVAL ROWS=4 COLS=4;\n1 1 1e400;\n"),
         "number 1e400 is not finite in: 1 1 1e400;"},
        {"FIXED", estimate + ident + "FIXED;\n0.5 inf;\n", "FIXED value: \"inf\" is not a number in: 0.5 inf;"},
        {"INIT ALL", estimate + ident + "INIT;\nALL = nan;\n", "INIT value: \"nan\" is not a number in: ALL = nan;"},
        {"INIT list", estimate + ident + "INIT;\n0.5 1e400;\n", "number 1e400 is not finite in: 0.5 1e400;"},
        {"INIT BETAS", estimate + ident + "INIT;\nBETAS 0 -inf;\n", "INIT value: \"-inf\" is not a number in: BETAS 0 -inf;"},
        {"INIT B(", estimate + ident + "INIT;\nB(2) = infinity;\n",
         "INIT value: \"infinity\" is not a number in: B(2) = infinity;"},
        {"INIT SMART", estimate + ident + "INIT;\nSMART nan;\n", "INIT value: \"nan\" is not a number in: SMART nan;"},
        {"INIT VELDAN", estimate + ident + "INIT;\nVELDAN;\nA = -1e999;\nEND;\n",
         "number -1e999 is not finite in: A = -1e999;"},
        {"PROC TEST C", "PROC TEST C=nan;\n", "C: \"nan\" is not a number in: PROC TEST C=nan;"},
    };
    for (const Case& c : cases) check(c);
}

TEST(BadInput, SizesBeyondTheBounds) {
    // The pre-scan goes by the last size in the script. A closing PROC TEST with NPAR=4 or NYRS=3
    // therefore lets an oversized value past it, and the check at the statement itself has to stop
    // the run, with another message. COLS=5001 and NYRS=10001 are one above their limits.
    // NYRS=2000000000000 does not fit in 32 bits and must end like 99999 instead of wrapping to
    // some other size.
    const Case cases[] = {
        {"NPAR in the pre-scan", "PROC MODEL NPAR=99999 NYRS=3;\nM00 1;\n", "allocating memory for modsav[].ipar"},
        {"COLS in the pre-scan", estimate + pim("1 1", "3 3 3", "DESIGN ROWS=4 COLS=5001;\n"),
         "allocating memory for modsav[].ipar"},
        {"NPAR of PROC MODEL", "PROC MODEL NPAR=99999 NYRS=3;\nM00 1;\nPROC TEST NPAR=4;\n",
         "allocating memory for vcmat"},
        {"NYRS", "PROC MODEL NPAR=4 NYRS=99999;\n", "allocating memory for N"},
        {"NYRS saturated", "PROC MODEL NPAR=4 NYRS=2000000000000;\n", "allocating memory for N"},
        {"NYRS of PROC MODEL", "PROC MODEL NPAR=4 NYRS=10001;\nPROC TEST NYRS=3;\n", "allocating memory for phi[i]"},
        {"PIM value", estimate + pim("99999 1"), "allocating memory for slabel"},
        {"ROWS", estimate + pim("1 1", "3 3 3", "DESIGN IDENT ROWS=99999 COLS=4;\n"), "allocating memory for slabel"},
        {"COLS", estimate + pim("1 1", "3 3 3", "DESIGN ROWS=4 COLS=99999;\n") + "PROC TEST NPAR=4;\n",
         "allocating memory for desmat[i]"},
    };
    for (const Case& c : cases) check(c);

    // The report says what was asked for before the allocation message.
    textrun r = runtext("PROC MODEL NPAR=99999 NYRS=3;\n");
    // The warning and the error are searched for as one text, so nothing may be printed between
    // them.
    EXPECT_NE(r.report.find(" *** WARNING: modsav[].ipar would need 99999 parameters; a run takes at most 5000\n"
                            "\n *** ERROR: allocating memory for modsav[].ipar\n"),
              std::string::npos)
        << r.report;

    // At the bounds themselves a run goes on.
    textrun wide = runtext("PROC MODEL NPAR=5000 NYRS=10000;\nPROC STOP;\n");
    // Together with the cases at 5001 and 10001 this pins both limits as inclusive: 5000
    // parameters and 10000 occasions are still accepted.
    EXPECT_EQ(wide.status, 0) << wide.err;
}

TEST(BadInput, PimBlockAndDesign) {
    // The first block is valid, so the fault lies in the second, whose DESIGN IDENT gives no ROWS
    // or COLS. PIM value 5 is then caught against 4 parameters in the cell probabilities, not by
    // the comparison with ROWS.
    const std::string twoblocks = data + "PROC ESTIMATE;\n" + ident + "PROC ESTIMATE;\n";
    // The header cases stop the block one step later each time, so the message shows how far
    // reading came. A design entry must match a covariate code exactly: -100.5 is not rounded to
    // -101. In the covariate case row 2 belongs to P, by the default numbering of pim, and a
    // covariate is refused there. A script that ends after design row 1 names row 2 as the one it
    // was waiting for.
    const Case cases[] = {
        {"survival header", estimate + "PIM;\nSURVIVAL;\n1 1;\n", "expected PHI"},
        {"capture header", estimate + "PIM;\nPHI;\n1 1;\nPHI;\n1 1;\nQ;\n", "expected P-'"},
        {"capture length", estimate + "PIM;\nPHI;\n1 1;\nPHI;\n1 1;\nP;\n2;\n", "not enough p pims'"},
        {"sex-proportion header", estimate + "PIM;\nPHI;\n1 1;\nPHI;\n1 1;\nP;\n2 2;\nP;\n2 2;\nPX;\n", "expected PI"},
        {"sex-determination header",
         estimate + "PIM;\nPHI;\n1 1;\nPHI;\n1 1;\nP;\n2 2;\nP;\n2 2;\nPI;\n3 3 3;\nX;\n", "expected DLTA"},
        {"DELTA2 after DELTAnone",
         estimate + "PIM;\nPHI;\n1 1;\nPHI;\n1 1;\nP;\n2 2;\nP;\n2 2;\nPI;\n3 3 3;\nDELTAnone;\nDELTA2;\n4 4 4;\n",
         "DELTA2 cannot follow a male DELTAnone header"},
        {"PIM value -999", estimate + pim("-999 1"), "PIM value -999 is below -998 and names no fixed constant: -999 1;"},
        {"ROWS too small", estimate + pim("1 1", "3 3 3", "DESIGN IDENT ROWS=3 COLS=4;\n"),
         "ROWS=3 is smaller than the largest PIM value 4: DESIGN IDENT ROWS=3 COLS=4;"},
        {"negative COLS", estimate + pim("1 1", "3 3 3", "DESIGN IDENT ROWS=4 COLS=-1;\n"),
         "ROWS and COLS must not be negative: DESIGN IDENT ROWS=4 COLS=-1;"},
        {"long design row", estimate + pim("1 1", "3 3 3", "DESIGN ROWS=4 COLS=4;\n1 0 0 0 0;\n"),
         "design row 1 has 5 numbers but the design matrix has 4 columns: 1 0 0 0 0;"},
        {"ROWCOLVAL outside", estimate + pim("1 1", "3 3 3", "DESIGN ROWCOLVAL ROWS=4 COLS=4;\n5 1 1;\n"),
         "ROWCOLVAL entry at row 5, column 1 lies outside the 4 by 4 design matrix: 5 1 1;"},
        {"no such covariate", estimate + pim("1 1", "3 3 3", "DESIGN ROWS=4 COLS=4;\n-100.5 0 0 0;\n"),
         "design entry -100.5 names no individual covariate (codes -101 to -120): -100.5 0 0 0;"},
        {"covariate in a capture",
         estimate + pim("1 1", "3 3 3", "DESIGN ROWS=4 COLS=4;\n1 0 0 0;\n-101 0 0 0;\n0 0 1 0;\n0 0 0 1;\nEND;\n"),
         "real parameter 2 (P) has an individual covariate in its design row"},
        {"script ends in the block", estimate + pim("1 1", "3 3 3", "DESIGN ROWS=4 COLS=4;\n1 0 0 0;\n"),
         "the script ends inside the PIM block, where design row 2 was expected"},
        {"PIM value above the rows", twoblocks + pim("1 1", "3 3 5", "DESIGN IDENT;\n"),
         "S(I) IN CELL PROBABILITY WITH I>NPAR (5>4)"},
    };
    for (const Case& c : cases) check(c);
}

TEST(BadInput, EstimateStatements) {
    std::string longlist;
    // Makes 998 constants, one more than the FIXED table holds.
    for (int i = 0; i < 998; ++i) longlist += " 0.5";
    // INIT values are checked against the link in use. B(1)=1000 is a beta: exp(-1000) underflows
    // to 0, so 1/(1+exp(-1000)) is exactly 1 and fails like ALL = 1. The sine link accepts 0..1
    // only. In the TRANS=NO case the short design rows are themselves accepted, so it is the link
    // that is refused. 18446744073709551616 is 2^64, one past the largest seed.
    const Case cases[] = {
        {"no PIM block", estimate + "FOO;\n", "PROC ESTIMATE without a PIM statement (model SUBMODEL1)"},
        {"INIT first", estimate + "INIT;\nALL=0.5;\n", "INIT statement before the PIM statement of PROC ESTIMATE: INIT;"},
        {"FIXED first", estimate + "FIXED;\n0.5;\n" + ident,
         "FIXED statement before the PIM statement of PROC ESTIMATE: FIXED;"},
        {"NSIG", data + "PROC ESTIMATE NSIG=0;\n" + ident, "NSIG=0 is outside 1..15 in: PROC ESTIMATE NSIG=0;"},
        {"TRANS=NO with a design",
         data + "PROC ESTIMATE TRANS=NO;\n" + pim("1 1", "3 3 3", "DESIGN ROWS=4 COLS=4;\n1;\n0 1;\n0 0 1;\n0 0 0 1;\nEND;\n"),
         "TRANS=NO cannot be used with a design matrix (DESIGN without IDENT)"},
        {"FIXED list", estimate + ident + "FIXED;\n" + longlist + ";\n",
         "FIXED list longer than the 997 constants the table holds"},
        {"INIT list", estimate + ident + "INIT;\n0.5 0.5 0.5 0.5 0.5;\n",
         "INIT list longer than the 4 entries of the work vector: 0.5 0.5 0.5 0.5 0.5;"},
        {"INIT index", estimate + ident + "INIT;\nB(9) = 0.5;\n",
         "INIT index 9 outside the 4 entries of the work vector: B(9) = 0.5;"},
        {"logit of 1", estimate + ident + "INIT;\nALL = 1;\n",
         "initial value 1 of parameter 1 (PHI) is 1 or more: it has no logit"},
        {"expit of a large beta", estimate + ident + "INIT;\nB(1) = 1000;\n",
         "initial value 1 of parameter 1 (PHI) is 1 or more: it has no logit"},
        {"sine of 2", data + "PROC ESTIMATE TRANS=SINE;\n" + ident + "INIT;\nALL = 2;\n",
         "initial value 2 of parameter 1 (PHI) lies outside 0..1: it has no sine-link value"},
        {"sine of -0.5", data + "PROC ESTIMATE TRANS=SINE;\n" + ident + "INIT;\n0.5 -0.5;\n",
         "initial value -0.5 of parameter 2 (P) lies outside 0..1: it has no sine-link value"},
        {"AICSAVE", "PROC TEST SORTBY AIC AICSAVE=x;\n", "AICSAVE must follow PROC TEST directly"},
        {"SEED past 2^64 - 1", data + "PROC ESTIMATE SEED=18446744073709551616;\n" + ident,
         "SEED=18446744073709551616 lies outside 0..18446744073709551615 (2^64 - 1) in: PROC ESTIMATE "
         "SEED=18446744073709551616;"},
        {"SEED negative and wide", data + "PROC ESTIMATE SEED=-3000000000;\n" + ident,
         "SEED=-3000000000 must not be negative in: PROC ESTIMATE SEED=-3000000000;"},
        {"BOOTSTRAP=1", data + "PROC ESTIMATE BOOTSTRAP=1;\n" + ident,
         "BOOTSTRAP=1: one replicate gives no P-value and no c-hat worth the name; give 100 replicates or more "
         "(1000 for a P-value near 0.05) in: PROC ESTIMATE BOOTSTRAP=1;"},
    };
    for (const Case& c : cases) check(c);

    // SEED= takes the whole 64-bit range; a bootstrap of a few replicates is warned of.
    textrun wide = runtext(data + "PROC ESTIMATE SEED=18446744073709551615 BOOTSTRAP=5;\n" + ident + "PROC STOP;\n");
    EXPECT_EQ(wide.status, 0) << wide.err;
    // With 5 replicates the P-value moves in steps of 1/(5+1), the 1/6 in the warning.
    EXPECT_NE(wide.report.find("*** WARNING: BOOTSTRAP=5: the P-value moves in steps of 1/6 and c-hat is rough; 100 "
                               "replicates or more (1000 for a P-value near 0.05) give figures to rely on"),
              std::string::npos)
        << wide.report;

    // With no models to compare, PROC TEST only warns; this script also ends normally without PROC
    // STOP.
    textrun few = runtext("PROC TEST;\n");
    EXPECT_EQ(few.status, 0);
    EXPECT_NE(few.report.find(" *** WARNING: Not enough PROC ESTIMATE statements to generate models for testing.\n"),
              std::string::npos);
}

TEST(BadInput, ALikelihoodThatCannotBeEvaluatedEndsWithNumbers) {
    // Under DELTAnone the listed histories of a cohort are normalised by their sum. With the male
    // proportion fixed at 1 the only history of cohort 2, a female one, has probability 0: the sum
    // is 0, and the cell enters the likelihood at the floor, not as 0/0.
    textrun r = runtext("PROC MODEL NYRS=3;\nM00 5;\n0F0 5;\nPROC ESTIMATE;\nPIM;\nPHI;\n1 1;\nPHI;\n1 1;\n"
                        "P;\n2 2;\nP;\n2 2;\nPI;\n-1 -1 -1;\nDELTAnone;\nDELTAnone;\nDESIGN IDENT ROWS=2 COLS=2;\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole report is searched, so one not-a-number in any table fails the test.
    EXPECT_EQ(r.report.find("nan"), std::string::npos) << r.report;
    std::size_t at = r.report.find("Number of significant digits");
    // A report cut short would also be free of "nan"; finding this line shows that the run got as
    // far as printing results of the estimate.
    ASSERT_NE(at, std::string::npos);
}
