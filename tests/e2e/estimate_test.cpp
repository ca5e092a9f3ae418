// PROC ESTIMATE end to end: options, sub-statements, set-up tables, the record, and its errors.
#include <gtest/gtest.h>

#include "support/support.h"

// Three occasions, both sexes, some animals never sexed.
static const std::string data =
    "PROC MODEL NPAR=4 NYRS=3;\n"
    "MM0 30;\nMMM 20;\nM00 50;\nFF0 25;\nFFF 15;\nF00 60;\nUU0 10;\nU00 40;\n"
    "0MM 20;\n0M0 30;\n0FF 15;\n0F0 35;\n0UU 5;\n0U0 25;\n";

// Constant survival, capture, sex proportion and sex determination.
static const std::string pims =
    "PIM;\nPHI;\n1 1;\nPHI;\n1 1;\nP;\n2 2;\nP;\n2 2;\nPI;\n3 3 3;\nDLTA;\n4 4 4;\nDLTA;\n4 4 4;\n"
    "DESIGN IDENT ROWS=4 COLS=4;\n";

static RunResult fit(const std::string& estimate, const std::string& body, const std::string& after = "PROC STOP;\n") {
    return runscript(data + estimate + "\n" + body + after);
}

// An exact, case-sensitive search in which blanks and newlines count, so column widths in the
// expected tables matter.
static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST(Estimate, OptionsAndTheirDefaults) {
    RunResult r = fit("PROC ESTIMATE NSIG=6 MAXFN=500 NAME=M1;", pims);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "nsig=6\n"));
    EXPECT_TRUE(has(r.report, "GOODNESS-OF-FIT TEST FOR MODEL M1\n"));
    EXPECT_TRUE(has(r.report, "==== INITIAL VALUES:(TRANSFORM=2)\n"));
    EXPECT_TRUE(has(r.report, "Variance-Covariance matrix"));

    // Without options the precision is 9 digits and the model is called SUBMODEL1.
    RunResult defaults = fit("PROC ESTIMATE;", pims);
    EXPECT_TRUE(has(defaults.out, "nsig=9\n"));
    EXPECT_TRUE(has(defaults.report, "GOODNESS-OF-FIT TEST FOR MODEL SUBMODEL1\n"));
}

TEST(Estimate, EveryWordIsTestedAgainstEveryOption) {
    RunResult novice = fit("PROC ESTIMATE NAME=NOVICE;", pims);
    EXPECT_EQ(novice.status, 0);
    EXPECT_TRUE(has(novice.report, "GOODNESS-OF-FIT TEST FOR MODEL NOVICE\n"));
    // The one word NAME=NOVICE both names the model and suppresses the matrix that NAME=M1 printed
    // above.
    EXPECT_FALSE(has(novice.report, "Variance-Covariance matrix"));

    // With the 2 of a statement that has no TRANS, these three cover the codes 0 to 3.
    EXPECT_TRUE(has(fit("PROC ESTIMATE TRANS=SINE;", pims).report, "INITIAL VALUES:(TRANSFORM=1)\n"));
    EXPECT_TRUE(has(fit("PROC ESTIMATE TRANS=NONE;", pims).report, "INITIAL VALUES:(TRANSFORM=0)\n"));
    EXPECT_TRUE(has(fit("PROC ESTIMATE TRANS=ABS;", pims).report, "INITIAL VALUES:(TRANSFORM=3)\n"));
}

TEST(Estimate, SetUpTablesAndResultLines) {
    RunResult r = fit("PROC ESTIMATE NAME=CONST;", pims + "FIXED;\n0.9 0.8;\nINIT;\n0.6 0.5 0.45 0.7;\n");
    EXPECT_EQ(r.status, 0);
    // FIXED values are numbered on from the predefined 0 and -1, so 0.9 becomes -2 and 0.8 becomes
    // -3. In the initial values, the column after the starting value is its logit: ln(0.6 / 0.4) =
    // 0.40546511 and ln(0.45 / 0.55) = -0.20067070, with 0 for 0.5. Labels come from the PIM block
    // that uses each index.
    EXPECT_TRUE(has(r.report,
                    "\n ===== FIXED VALUES:(NEGATIVE PIMS)\n"
                    "    0     0.00000000\n   -1     1.00000000\n   -2     0.90000000\n   -3     0.80000000\n"
                    "\n      Number of parameters in model  = 4\n"
                    "                           Lower    Upper\n"
                    "   I   Parameter   S(I)    Bound    Bound  Label\n"
                    "  ---  ---------  ------   -----    -----  --------------------\n"
                    "\n       ==== INITIAL VALUES:(TRANSFORM=2)\n"
                    "    1                 PHI     0.60000000     0.40546511          0.60000000\n"
                    "    2                   P     0.50000000     0.00000000          0.50000000\n"
                    "    3                  PI     0.45000000    -0.20067070          0.45000000\n"
                    "    4                DLTA     0.70000000     0.84729786          0.70000000\n"))
        << r.report;
    // From here on only the labels are checked, since the figures depend on the fit.
    EXPECT_TRUE(has(r.report, "\n     Final function value "));
    EXPECT_TRUE(has(r.report, "     Number of significant digits   "));
    EXPECT_TRUE(has(r.report, "     Number of function evaluations "));
    EXPECT_TRUE(has(r.report, "\n   Log-likelihood = "));
    EXPECT_TRUE(has(r.report, "    Akaike Information Criterion = "));
    EXPECT_TRUE(has(r.out, "malloc in estmat: nest=4 npar=4\n>>>>PIM\n"));
}

TEST(Estimate, WithoutFixedOnlyTheTwoPredefinedConstantsAreListed) {
    RunResult r = fit("PROC ESTIMATE;", pims);
    // The blank line straight after -1 shows that no third constant is listed.
    EXPECT_TRUE(has(r.report, "(NEGATIVE PIMS)\n    0     0.00000000\n   -1     1.00000000\n\n      Number"));
}

TEST(Estimate, StatementAfterTheFixedListIsConsumed) {
    RunResult r = fit("PROC ESTIMATE;", pims + "FIXED;\n0.9;\nPROC TEST;\n");
    EXPECT_EQ(r.status, 0);
    // PROC TEST is read along with the list and not run, hence no echo of it; the script then goes
    // on to PROC STOP and ends well.
    EXPECT_FALSE(has(r.report, "INPUT--PROC TEST"));
}

TEST(Estimate, UnrecognisedStatementsBeforeTheFirstRecognisedOneWarn) {
    RunResult r = fit("PROC ESTIMATE;", "FOO;\nCONSTRAINT;\n" + pims + "BAR;\n");
    EXPECT_EQ(r.status, 0);
    std::string report = r.report;
    EXPECT_TRUE(has(report, "INPUT--FOO;\n *** WARNING: in.inp:17: Unrecognized command after PROC ESTIMATE.\n"
                            "INPUT--CONSTRAINT;\n"
                            "CONSTRAINTS not implimented in this version.  To constrain a parm, set pim to negative\n"
                            "  index (-j), then set fixed constant to value. [note: the first 2 fixed constants\n"
                            "  fix(0), and fix(1) are predefined to 0 and 1. So, the first fixed constant read\n"
                            "  from the list will correspond to a pim value of -2.]\n"
                            " *** WARNING: in.inp:18: Unrecognized command after PROC ESTIMATE.\nINPUT--PIM;\n"))
        << report;
    // Once PIM has been recognised, an unknown statement is echoed without a warning.
    EXPECT_TRUE(has(report, "INPUT--BAR;\nINPUT--PROC STOP;\n"));
    EXPECT_TRUE(has(r.out, ">>>>FOO\n>>>>CONSTRAINT\n>>>>PIM\n"));
}

TEST(Estimate, NoWorkingParameters) {
    // Every probability fixed: survival 0.9 through FIXED, the rest at 1 or 0.5 by constants.
    RunResult r = fit("PROC ESTIMATE;",
                      "PIM;\nPHI;\n-2 -2;\nPHI;\n-2 -2;\nP;\n-1 -1;\nP;\n-1 -1;\nPI;\n-3 -3 -3;\n"
                      "DLTA;\n-1 -1 -1;\nDLTA;\n-1 -1 -1;\nDESIGN IDENT;\nFIXED;\n0.9 0.5;\n");
    EXPECT_EQ(r.status, 0) << r.err;
    std::size_t at = r.report.find("\n     Final function value ");
    // Must stop the test here, as substr would throw on npos.
    ASSERT_NE(at, std::string::npos) << r.report;
    std::string tail = r.report.substr(at);
    // PIM entry -1 stands for 1, -2 for 0.9 and -3 for 0.5. No positive index is left, so there is
    // nothing to vary and the search reports 0 evaluations and no error.
    EXPECT_TRUE(has(tail, "(Error Return = 0)\n     Number of significant digits      14\n"
                          "     Number of function evaluations     0\n"))
        << tail;
}

TEST(Estimate, CellsThatDoNotSumToOneAreReported) {
    // A survival "probability" of 1e9 makes the cells of a cohort sum far beyond what the
    // complement cell can take up in double precision.
    RunResult r = fit("PROC ESTIMATE TRANS=NO;",
                      "PIM;\nPHI;\n-2 -2;\nPHI;\n-2 -2;\nP;\n1 1;\nP;\n1 1;\nPI;\n2 2 2;\n"
                      "DLTA;\n3 3 3;\nDLTA;\n3 3 3;\nDESIGN IDENT ROWS=3 COLS=3;\nFIXED;\n1e9;\n",
                      "PROC STOP;\n");
    // Two survival intervals multiply to 1e9 x 1e9 = 1e18. That is beyond 2^53, about 9e15, where
    // doubles stop holding every whole number, so a total of 1 is lost in rounding. The text stops
    // at "(sum=" to leave the figure open.
    EXPECT_TRUE(has(r.report, "\n *** WARNING : Cell probabilities do not sm to 1.0 for at least one cohort.\n"
                              "     Cohort 1 does not sum to 1.0.(sum="))
        << r.report;
    // Output continues after the warning, so this is not a fatal error; the exit status is left
    // unchecked.
    EXPECT_TRUE(has(r.report, ")\n\n *** WARNING : Results will be incorrect.\n        P = "));
}

TEST(Estimate, FatalInput) {
    struct Case {
        // The message is what follows the file name and line number. NSIG is tried just outside
        // both ends of 1..15. An initial value of 1 fails because ln(1 / 0) is not finite. The
        // last case writes out an identity matrix and is still refused: what counts is the missing
        // word IDENT, not the numbers in the matrix.
        std::string estimate, body, message;
    } cases[] = {
        {"PROC ESTIMATE;", "FOO;\n", "PROC ESTIMATE without a PIM statement (model SUBMODEL1)"},
        {"PROC ESTIMATE;", "INIT;\nALL=0.5;\n" + pims, "INIT statement before the PIM statement of PROC ESTIMATE: INIT;"},
        {"PROC ESTIMATE;", "FIXED;\n0.5;\n" + pims, "FIXED statement before the PIM statement of PROC ESTIMATE: FIXED;"},
        {"PROC ESTIMATE NSIG=0;", pims, "NSIG=0 is outside 1..15 in: PROC ESTIMATE NSIG=0;"},
        {"PROC ESTIMATE NSIG=16;", pims, "NSIG=16 is outside 1..15 in: PROC ESTIMATE NSIG=16;"},
        {"PROC ESTIMATE;", pims + "INIT;\nALL = 1;\n",
         "initial value 1 of parameter 1 (PHI) is 1 or more: it has no logit"},
        {"PROC ESTIMATE TRANS=NO;",
         "PIM;\nPHI;\n1 1;\nPHI;\n1 1;\nP;\n2 2;\nP;\n2 2;\nPI;\n3 3 3;\nDLTA;\n4 4 4;\nDLTA;\n4 4 4;\n"
         "DESIGN ROWS=4 COLS=4;\n1 0 0 0;\n0 1 0 0;\n0 0 1 0;\n0 0 0 1;\nEND;\n",
         "TRANS=NO cannot be used with a design matrix (DESIGN without IDENT)"},
    };
    for (const Case& c : cases) {
        RunResult r = fit(c.estimate, c.body);
        EXPECT_EQ(r.status, 1) << c.message;
        // Starting at the colon leaves out the line number, which varies with the body, while the
        // newline makes sure the message ends there.
        const std::string line = ": " + c.message + "\n";
        EXPECT_TRUE(has(r.report, line)) << c.message << "\n" << r.report;
        EXPECT_TRUE(has(r.err, line)) << c.message;
    }
}

TEST(Estimate, AProcedureStatementInsideAListIsRunAsTheNextProcedure) {
    // A PROC STOP where a VELDAN list expects its END ends the list, with a warning, and is run: the
    // pre-scan, which stopped at it, and the run agree on the models.
    RunResult r = fit("PROC ESTIMATE NAME=A;",
                      pims + "INIT;\nVELDAN;\nPROC STOP;\nEND;\nPROC ESTIMATE NAME=B;\n" + pims);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.report, "GOODNESS-OF-FIT TEST FOR MODEL A\n"));
    // Model B stands after the PROC STOP that ended the list, so it must not be fitted.
    EXPECT_FALSE(has(r.report, "MODEL B"));
    EXPECT_TRUE(has(r.report, " *** WARNING: in.inp:35: the VELDAN list has no END before PROC STOP, which is run next\n"))
        << r.report;
}
