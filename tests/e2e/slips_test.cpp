// The slips a newcomer makes in a real script (the dipper study of examples/dipper_pims.inp), each
// with its exit status, its message and the line of the script it names; the per-animal layout
// of the same data; and the command line.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/support.h"

namespace {

// Reads the script anew at each call, in binary so that its line ends reach the tests unchanged:
// the fragments given to with() span lines and must match byte for byte.
std::string dipper() {
    std::ifstream in(std::string(BRANTOLEX_SOURCE_DIR) + "/examples/dipper_pims.inp", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The script with the first occurrence of from replaced by to.
std::string with(const std::string& from, const std::string& to, std::string script = dipper()) {
    // A fragment that is not in the script is recorded as a failure and the script is returned
    // unedited, so replace is not called with a position it would throw on. Only the first
    // occurrence changes: of the PHI lists, that is the one of the males.
    std::size_t at = script.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) script.replace(at, from.size(), to);
    return script;
}

// The 1-based line of the first occurrence of text in script.
int lineof(const std::string& script, const std::string& text) {
    // The line is the number of newlines before the match plus one, so a match on the first line
    // gives 1. Text that is absent gives 0, which is not a line of any script, and the search for
    // the message then fails.
    std::size_t at = script.find(text);
    return at == std::string::npos ? 0 : 1 + static_cast<int>(std::count(script.begin(), script.begin() + at, '\n'));
}

// One slip and what must come of it. at is searched for in the edited script, so it must be
// written as it stands after the edit, and its first occurrence must be on the line expected.
struct Slip {
    const char* what;
    std::string script;
    int status;
    std::string at;       // the text whose line the message names
    std::string message;  // the message after "in.inp:<line>: " (its start)
    const char* kind;     // "ERROR" or "WARNING"
};

// Runs the whole script and looks for one line, built from the kind, the line number and the
// message, in both the report and the error stream. message may stop short of the real one's end,
// since it is searched for as a part of the text.
void check(const Slip& s) {
    RunResult r = runscript(s.script);
    EXPECT_EQ(r.status, s.status) << s.what << "\n" << r.err;
    const std::string line = " *** " + std::string(s.kind) + ": in.inp:" + std::to_string(lineof(s.script, s.at)) +
                             ": " + s.message;
    EXPECT_NE(r.report.find(line), std::string::npos) << s.what << "\nexpected: " << line << "\n" << r.err;
    EXPECT_NE(r.err.find(line), std::string::npos) << s.what << "\n" << r.err;
}

const std::string joined = " (a \";\" missing at the end of a line joins the next line to it)";

}  // namespace

TEST(Slips, TheSlipsOfANewcomerEachGetAMessageAtTheirLine) {
    // The comment line goes as well as the semicolon, so that a history is the next line. Lines
    // are joined with nothing between them: NYRS=7 and MMMMMM0 1; give NYRS=7MMMMMM0 1; and the
    // value read is 7MMMMMM0.
    const std::string nosemicolon = with("PROC MODEL NPAR=15 NYRS=7;\n/* first caught in 1981 */\n", "PROC MODEL NPAR=15 NYRS=7\n");
    const std::string design = with("DESIGN IDENT ROWS=3 COLS=3;\nINIT;\n0.6 0.9 0.5;\n", "DESIGN IDENT ROWS=3 COLS=3\n");
    // The blank left at the end of the line keeps 3 and PROC apart. COLS=3 is then a good number,
    // and the slip shows only as a second procedure inside one statement, which has a message of
    // its own.
    const std::string designblank = with("DESIGN IDENT ROWS=3 COLS=3;\nINIT;\n0.6 0.9 0.5;\n", "DESIGN IDENT ROWS=3 COLS=3 \n");
    // The line named need not be where the slip was made: a forgotten design statement is reported
    // at the next procedure, where the block is found still open, and a joined statement at its
    // first line. Commas do not part values, so 1,1,1,1,1,1 counts as 1 value. As a text to search
    // for, PROC MODEL also matches the start of PROC MODELNPAR.
    const Slip slips[] = {
        {"';' missing after PROC MODEL", nosemicolon, 1, "PROC MODEL",
         "NYRS: \"7MMMMMM0\" is not a whole number" + joined + " in: PROC MODEL NPAR=15 NYRS=7MMMMMM0 1;\n", "ERROR"},
        {"';' missing after a history line", with("F0F0000 1;", "F0F0000 1"), 1, "F0F0000",
         "the count of F0F0000: \"1F000000\" is not a number" + joined + " in: F0F0000 1F000000 4;\n", "ERROR"},
        {"';' missing after DESIGN, next line joined", design, 1, "DESIGN IDENT ROWS=3 COLS=3",
         "COLS: \"3PROC\" is not a whole number" + joined + " in: DESIGN IDENT ROWS=3 COLS=3PROC ESTIMATE NAME=SEX;\n", "ERROR"},
        {"';' missing after DESIGN, the next statement swallowed", designblank, 1, "DESIGN IDENT ROWS=3 COLS=3",
         "a \";\" is missing before \"PROC ESTIMATE\": one statement holds two: DESIGN IDENT ROWS=3 COLS=3 PROC "
         "ESTIMATE NAME=SEX;\n",
         "ERROR"},
        {"a PHI list one number short", with("PHI;\n1 1 1 1 1 1;", "PHI;\n1 1 1 1 1;"), 1, "1 1 1 1 1;",
         "the PHI list of the males holds 5 values; NYRS=7 needs 6: 1 1 1 1 1;", "ERROR"},
        {"commas between numbers", with("PHI;\n1 1 1 1 1 1;", "PHI;\n1,1,1,1,1,1;"), 1, "1,1,1,1,1,1;",
         "the PHI list of the males holds 1 value; NYRS=7 needs 6: 1,1,1,1,1,1;", "ERROR"},
        {"NAEM", with("NAME=CONST", "NAEM=CONST"), 0, "NAEM=CONST",
         "PROC ESTIMATE has no option NAEM (NAEM=CONST is ignored); did you mean NAME?", "WARNING"},
        {"SORTBY=AIC", with("SORTBY AIC", "SORTBY=AIC"), 0, "SORTBY=AIC",
         "SORTBY takes its criterion as the next word (SORTBY AIC), not after \"=\"; the models are sorted by AICc",
         "WARNING"},
        {"PROC TSET", with("PROC TEST", "PROC TSET"), 0, "PROC TSET", "unknown procedure TSET: did you mean PROC TEST?",
         "WARNING"},
        {"SORTBY with no criterion it knows", with("SORTBY AIC", "SORTBY AIK"), 0, "SORTBY AIK",
         "SORTBY AIK: the criterion is AIC, AICC, QAIC or QAICC; the models are sorted by AICc", "WARNING"},
        {"an unknown word of PROC MODEL", with("NPAR=15 NYRS=7", "NPAR=15 NYRS=7 NYEARS=7"), 0, "PROC MODEL",
         "PROC MODEL has no option NYEARS (NYEARS=7 is ignored)", "WARNING"},
        {"an unknown word of PROC TEST", with("SORTBY AIC", "SORTBY AIC AICSAFE=m.aic"), 0, "PROC TEST",
         "PROC TEST has no option AICSAFE (AICSAFE=m.aic is ignored); did you mean AICSAVE?", "WARNING"},
        {"a value with its option's name glued to the procedure's", with("PROC MODEL NPAR=15", "PROC MODELNPAR=15"), 0,
         "PROC MODEL", "PROC MODEL: \"=15\" follows no option name; it is ignored", "WARNING"},
        {"MAXFN not a number", with("NAME=CONST", "NAME=CONST MAXFN=1OO"), 1, "NAME=CONST",
         "MAXFN: \"1OO\" is not a whole number" + joined + " in: PROC ESTIMATE NAME=CONST MAXFN=1OO;", "ERROR"},
        {"the design statement forgotten", with("DESIGN IDENT ROWS=3 COLS=3;\nINIT;\n0.6 0.9 0.5;\n", ""), 1,
         "PROC ESTIMATE NAME=SEX",
         "the PIM block ends without its design statement (DESIGN ...) before: PROC ESTIMATE NAME=SEX;", "ERROR"},
        {"INIT without its values", with("INIT;\n0.6 0.9 0.5;\n", "INIT;\n"), 0, "PROC ESTIMATE NAME=SEX",
         "INIT has no value statement before PROC ESTIMATE, which is run next", "WARNING"},
        {"a FIXED list that ends the model", with("INIT;\n0.6 0.9 0.5;\n", "FIXED;\n0.5;\n"), 0,
         "PROC ESTIMATE NAME=SEX", "the FIXED list is followed by PROC ESTIMATE, which ends the model and is run next",
         "WARNING"},
        {"a PIM block before PROC MODEL", with("PROC MODEL NPAR=15 NYRS=7;", "PROC ESTIMATE NAME=EARLY;\nPIM;\nPROC MODEL NPAR=15 NYRS=7;"),
         1, "PIM;", "a PIM block needs the study: PROC MODEL (with NYRS) must come before PROC ESTIMATE", "ERROR"},
    };
    for (const Slip& s : slips) check(s);
}

TEST(Slips, ADesignMatrixWithoutItsClosingStatementLeavesTheNextProcedure) {
    // The closing statement of a written-out design matrix is missing: the next PROC ESTIMATE is
    // run as a model of its own, not read as the closing statement.
    const std::string script = with("DESIGN IDENT ROWS=3 COLS=3;\nINIT;\n0.6 0.9 0.5;\n",
                                    "DESIGN ROWS=3 COLS=3;\n1 0 0;\n0 1 0;\n0 0 1;\n");
    RunResult r = runscript(script);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string line = " *** WARNING: in.inp:" + std::to_string(lineof(script, "PROC ESTIMATE NAME=SEX")) +
                             ": the design matrix has no closing statement (such as END DESIGN;) before PROC "
                             "ESTIMATE, which is run next\n";
    EXPECT_NE(r.report.find(line), std::string::npos) << r.report;
    // The procedure was run, since model SEX has a test of its own, and it was echoed as a
    // statement, not taken into the design.
    EXPECT_NE(r.report.find("GOODNESS-OF-FIT TEST FOR MODEL SEX"), std::string::npos);
    EXPECT_NE(r.report.find("*/PROC ESTIMATE NAME=SEX;\n"), std::string::npos);
}

TEST(Slips, TextAsEditorsWriteIt) {
    // A byte-order mark, tabs between words and CRLF line ends give the report of the plain script.
    const std::string plain = dipper();
    std::string edited = "\xEF\xBB\xBF";
    for (char c : plain) {
        if (c == '\n') edited += "\r\n";
        else edited += c;
    }
    // The blank after a seven-letter history becomes a tab; $1 puts the history back.
    edited = std::regex_replace(edited, std::regex("([0MF]{7}) "), "$1\t");
    // Guards the comparison below: if the tabs or the line ends had not been put in, the two
    // scripts would be more alike than the test claims.
    ASSERT_NE(edited.find("MMMMMM0\t1;\r\n"), std::string::npos);
    RunResult a = runscript(plain), b = runscript(edited);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0) << b.err;
    // The echo shows the statements as written: compare the results, from the first fit on.
    const std::string mark = "     Final function value";
    ASSERT_NE(a.report.find(mark), std::string::npos);
    EXPECT_EQ(normalize(b.report.substr(b.report.find(mark))), normalize(a.report.substr(a.report.find(mark))));
}

TEST(Slips, OneLinePerAnimalGivesTheResultsOfTheAggregatedLines) {
    // Every history line "h n;" written as n lines "h 1;": the lines are merged back into the cells,
    // so the fits, tables and tests are those of the aggregated script to the last digit.
    const std::string aggregated = dipper();
    std::istringstream lines(aggregated);
    std::string line, peranimal;
    // cells counts the history lines of the aggregated script. It can stand for the cells in the
    // program's message only while each of those lines holds a different history.
    int animals = 0, cells = 0;
    const std::regex history("^([0MF]{7}) ([0-9]+);$");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, history)) {
            int n = std::stoi(m[2]);
            for (int k = 0; k < n; ++k) peranimal += m[1].str() + " 1;\n";
            animals += n;
            ++cells;
        } else {
            peranimal += line + "\n";
        }
    }
    // Shows that the pattern found the history lines: one passed over would stay aggregated, and
    // the total would fall short of 294.
    EXPECT_EQ(animals, 294);
    RunResult a = runscript(aggregated), b = runscript(peranimal);
    EXPECT_EQ(b.status, 0) << b.err;
    // The first line of a cell makes it and the later ones are added to it, so the repeated lines
    // are 294 less the cells.
    const std::string info = " *** INFO *** 294 history lines make " + std::to_string(cells) + " cells: " +
                             std::to_string(294 - cells) +
                             " lines repeated the history and covariates of an earlier line and were added to its cell.\n";
    std::string report = normalize(b.report);
    std::size_t at = report.find(info);
    ASSERT_NE(at, std::string::npos) << report.substr(0, 3000);
    // The aggregated script repeats no history and its report has no such line, so it is cut out
    // before the rest is compared whole.
    report.erase(at, info.size());
    // The pre-scan sized the cohort tables for every line: only the heading's maximum shows it.
    const std::regex classes("Maximum number of classes : [0-9]+");
    EXPECT_EQ(std::regex_replace(report, classes, ""), std::regex_replace(normalize(a.report), classes, ""));
}

TEST(Slips, CommandLine) {
    RunResult help = runscript("", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: brantolex [OPTIONS] infile [outfile]"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("guide.md"), std::string::npos);

    RunResult version = runscript("", {"--version"});
    EXPECT_EQ(version.status, 0);
    // A search backwards from position 0 can match only at the start, so the output must begin
    // with this text, whatever follows the bracket.
    EXPECT_EQ(version.out.rfind("brantolex Version 1.0 (", 0), 0u) << version.out;

    RunResult unknown = runscript("", {"--frobnicate", "in.inp"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("brantolex --help shows the usage"), std::string::npos) << unknown.err;

    // Quiet: the same report, nothing on the console but errors and warnings.
    const std::string script = with("SORTBY AIC", "SORTBY=AIC");
    // SORTBY=AIC is a slip that warns without stopping the run, so the quiet run has one thing to
    // print.
    RunResult loud = runscript(script), quiet = runscript(script, {"-q", "in.inp", "out.txt"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(normalize(quiet.report), normalize(loud.report));
    // Both streams are compared whole, not searched, so a single extra line in the quiet run fails
    // the test.
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, " *** WARNING: in.inp:" + std::to_string(lineof(script, "PROC TEST")) +
                             ": SORTBY takes its criterion as the next word (SORTBY AIC), not after \"=\"; the models "
                             "are sorted by AICc\n");

    // The old forms still work.
    RunResult prefixed = runscript("PROC STOP;\n", {"I=in.inp", "L=r.txt"}, "r.txt");
    // L= names r.txt as the output, so runscript is told by its last argument to read the report
    // there.
    EXPECT_EQ(prefixed.status, 0);
    EXPECT_NE(prefixed.report.find("S U C C E S S F U L"), std::string::npos);

    // The folder named missing is not made by the test, so the output file cannot be opened. The
    // error stream is compared whole: nothing else may be printed, and the reason at its end is
    // the system's own text.
    RunResult nofolder = runscript("PROC STOP;\n", {"in.inp", "missing/r.txt"});
    EXPECT_EQ(nofolder.status, 1);
    EXPECT_EQ(nofolder.err, "\n *** ERROR: opening output file (missing/r.txt): No such file or directory\n");
}
