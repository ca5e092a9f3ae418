// End to end: a fit without a link that runs away is flagged in the report and the JSON export and
// kept out of PROC TEST; counts too large to be exact end the run naming the script's line.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/support.h"

namespace fs = std::filesystem;

namespace {

// Gives one estimate block where only the options differ between fits. Each of the six index
// matrices repeats a single number, 1 to 6, so it has one constant parameter, and the 6 by 6
// identity design has to agree with the NPAR=6 of the script that uses it.
std::string model(const std::string& options) {
    return "PROC ESTIMATE " + options +
           ";\nPIM;\nPHI;\n1 1 1;\nPHI;\n1 1 1;\nP;\n2 2 2;\nP;\n3 3 3;\nPI;\n4 4 4 4;\nDLTA;\n5 5 5 5;\nDLTA;\n6 6 6 "
           "6;\nDESIGN IDENT ROWS=6 COLS=6;\nINIT;\nALL = 0.5;\n";
}

}  // namespace

TEST(Runaway, AFitWithoutALinkThatRunsAwayIsFlaggedAndLeftOutOfTheComparison) {
    // RUN is fitted between two ordinary models, so the checks can show that a bad fit neither
    // stops the later one nor shifts its number. The title is in lower case, so the case-sensitive
    // search for RUN below cannot match it.
    const std::string script = "PROC TITLE 'runaway';\nPROC MODEL NPAR=6 NYRS=4;\nM000 20;\nMM00 10;\nUU0U 4;\n0F0F 5;\n" +
                               model("NAME=ONE") + model("NAME=RUN TRANS=NO") + model("NAME=TWO") +
                               "PROC TEST;\nPROC STOP;\n";
    char name[] = "/tmp/brantolex-runaway-XXXXXX";
    const fs::path dir = mkdtemp(name);
    const std::string json = (dir / "out.json").string();
    const RunResult r = runscript(script, {"--json", json, "in.inp", "out.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    // AIC is -2 lnL + 2k, so an infinite log-likelihood gives -inf, which would rank as the best
    // model if it were compared.
    EXPECT_NE(r.report.find("   Log-likelihood =            inf    Akaike Information Criterion =           -inf\n"
                            " *** WARNING: the log-likelihood of model RUN is inf, not a finite number: the fit ran "
                            "away and its estimates mean nothing; PROC TEST leaves the model out (without a link, "
                            "TRANS=NO, the parameters can leave 0..1: fit it with the logit link)\n"),
              std::string::npos)
        << r.report;
    EXPECT_NE(r.report.find(" *** WARNING: PROC TEST leaves out model RUN: its log-likelihood is inf, not a finite "
                            "number (the fit ran away).\n"),
              std::string::npos);
    // The comparison holds ONE and TWO, numbered 1 and 3 as they were fitted.
    const std::string tables = r.report.substr(r.report.find("Most General Model"));
    EXPECT_EQ(tables.find("RUN"), std::string::npos);
    EXPECT_EQ(tables.find("inf"), std::string::npos);
    // The leading newline ties the number to the start of a table row.
    EXPECT_NE(tables.find("\n1 ONE "), std::string::npos) << tables;
    EXPECT_NE(tables.find("\n3 TWO "), std::string::npos) << tables;
    EXPECT_NE(tables.find("Number of models: 2"), std::string::npos);

    std::ifstream in(json);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string doc = text.str();
    std::size_t at = 0;
    std::vector<std::string> flags;
    while ((at = doc.find("\"log_likelihood_finite\": ", at)) != std::string::npos) {
        // 25 is the length of the searched key with its quotes, colon and space. Stepping over it
        // reaches the value and keeps the loop from finding the same key again.
        at += 25;
        flags.push_back(doc.substr(at, doc.find_first_of(",\n", at) - at));
    }
    // One flag for each fit, in script order.
    EXPECT_EQ(flags, (std::vector<std::string>{"true", "false", "true"})) << doc;
    fs::remove_all(dir);
}

TEST(Runaway, CountsTooLargeToBeExactNameTheScriptLine) {
    // 1e308 still fits in a double, so it is the 2^53 limit that rejects it, not an overflow. The
    // count is on the script's fourth line, hence in.inp:4.
    const RunResult lines = runscript("PROC TITLE 'big';\nPROC MODEL NPAR=6 NYRS=4;\nMM00 10;\nM000 1e308;\nPROC STOP;\n");
    EXPECT_EQ(lines.status, 1);
    EXPECT_NE(lines.err.find("*** ERROR: in.inp:4: count 1e308 is 2^53 (9007199254740992) or more: counts that large "
                             "are not kept exactly, in: M000 1e308;"),
              std::string::npos)
        << lines.err;

    char name[] = "/tmp/brantolex-bigcsv-XXXXXX";
    const fs::path dir = mkdtemp(name);
    const std::string csv = (dir / "big.csv").string();
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // run reads it. The header counts as row 1, which puts 1e308 in row 3.
    std::ofstream(csv) << "ch,freq\n1000,3\n1100,1e308\n";
    const RunResult file = runscript("PROC TITLE 'big';\nPROC MODEL NPAR=6 NYRS=4 DATA=" + csv + ";\nPROC STOP;\n");
    EXPECT_EQ(file.status, 1);
    EXPECT_NE(file.err.find("*** ERROR: in.inp:2: " + csv +
                            ", row 3, column freq: the count 1e308 is 2^53 (9007199254740992) or more: counts that "
                            "large are not kept exactly"),
              std::string::npos)
        << file.err;
    fs::remove_all(dir);
}
