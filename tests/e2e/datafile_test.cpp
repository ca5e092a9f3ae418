// Data from a file: the dipper study read from its CSV file (one row per bird) and from an .inp
// file with a count column for each sex gives the cells of the history lines of
// examples/dipper_pims.inp and, model by model, their fits to the last bit; and the sex-by-time
// model of the dipper study written as one MODEL statement reaches the function value an
// independent package gives.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/support.h"

namespace {

const std::string examples = std::string(BRANTOLEX_SOURCE_DIR) + "/examples/";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// dipper_pims.inp with its history lines replaced by a PROC MODEL statement with DATA=.
std::string withdata(const std::string& statement) {
    std::string script = slurp(examples + "dipper_pims.inp");
    std::size_t from = script.find("PROC MODEL"), to = script.find("/* Every model below");
    return script.substr(0, from) + statement + "\n" + script.substr(to);
}

// The dipper CSV as an .inp file: one record a 0/1 history, with its male and female counts.
std::string groupsfile(const std::string& folder) {
    std::map<std::string, std::pair<int, int>> counts;
    std::istringstream rows(slurp(examples + "dipper.csv"));
    std::string row;
    std::getline(rows, row);
    while (std::getline(rows, row)) {
        std::string ch = row.substr(0, row.find(',')), sex = row.substr(row.find(',') + 1);
        (sex == "Male" ? counts[ch].first : counts[ch].second)++;
    }
    std::string path = folder + "/dipper_groups.inp", text = "/* dipper: males, females */\n";
    for (const auto& [ch, mf] : counts) text += ch + " " + std::to_string(mf.first) + " " + std::to_string(mf.second) + ";\n";
    std::ofstream(path) << text;
    return path;
}

::testing::AssertionResult bits(double a, double b) {
    if (a == b || (std::isnan(a) && std::isnan(b))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " != " << b;
}

}  // namespace

TEST(DataFile, DipperFromItsFilesFitsAsItsHistoryLines) {
    RunState lines;
    // Both on the current defaults, which a data file chooses.
    const std::vector<FitResult> reference = fitall(lines, "PROC DEFAULTS CURRENT;\n" + slurp(examples + "dipper_pims.inp"));
    ASSERT_EQ(reference.size(), 5u);

    char folder[] = "/tmp/brantolex-data-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string sources[] = {
        "PROC MODEL NYRS=7 DATA=" + examples + "dipper.csv;",
        "PROC MODEL NYRS=7 DATA=" + groupsfile(folder) + " GROUPS=MF;",
    };
    for (const std::string& statement : sources) {
        RunState file;
        const std::vector<FitResult> fits = fitall(file, withdata(statement));
        ASSERT_EQ(fits.size(), reference.size()) << statement;
        // Read per animal (0/1 histories), the history lines per capture: with every capture sexed
        // and sexing fixed at 1 the two likelihoods agree to the last bit.
        EXPECT_EQ(file.study.sexrecord, SexRecord::animal) << statement;
        EXPECT_EQ(lines.study.sexrecord, SexRecord::capture);
        for (const FitResult& f : fits) EXPECT_EQ(f.sexrecord, SexRecord::animal);
        // The same cells in the same order.
        ASSERT_EQ(file.study.ncoht, lines.study.ncoht);
        for (int c = 1; c <= lines.study.ncoht; ++c) {
            ASSERT_EQ(file.study.nclass[c], lines.study.nclass[c]) << statement << " cohort " << c;
            for (int j = 1; j < lines.study.nclass[c]; ++j) {
                EXPECT_EQ(file.study.caphis[c][j], lines.study.caphis[c][j]) << statement;
                EXPECT_EQ(file.study.obs[c][j], lines.study.obs[c][j]) << statement;
            }
        }
        for (std::size_t m = 0; m < fits.size(); ++m) {
            const FitResult &a = fits[m], &b = reference[m];
            EXPECT_EQ(a.modnam, b.modnam);
            EXPECT_TRUE(bits(a.fval, b.fval)) << a.modnam;
            EXPECT_TRUE(bits(a.xll, b.xll)) << a.modnam;
            EXPECT_TRUE(bits(a.gof.chisq, b.gof.chisq)) << a.modnam;
            EXPECT_TRUE(bits(a.gof.chisqp, b.gof.chisqp)) << a.modnam;
            ASSERT_EQ(a.estimates.size(), b.estimates.size());
            for (std::size_t i = 0; i < a.estimates.size(); ++i) {
                EXPECT_TRUE(bits(a.estimates[i].estimate, b.estimates[i].estimate)) << a.modnam << " " << i;
                EXPECT_TRUE(bits(a.estimates[i].se, b.estimates[i].se)) << a.modnam << " " << i;
            }
        }
    }
    std::filesystem::remove_all(folder);
}

TEST(DataFile, SexByTimeDipperModelReachesTheIndependentValue) {
    // An independent package gives -2 ln L = 653.9511 for survival and capture by sex and year with
    // every capture sexed; its likelihood leaves out the sex proportion, which adds
    // -(141 ln(141/294) + 153 ln(153/294)) = 203.5403 for 141 males and 153 females.
    const double pi = -(141 * std::log(141.0 / 294) + 153 * std::log(153.0 / 294));
    EXPECT_NEAR(pi, 203.5403, 1e-4);
    RunState st;
    std::vector<FitResult> fits = fitall(st, "PROC MODEL NYRS=7 DATA=" + examples + "dipper.csv;\n"
                                                 "PROC ESTIMATE NAME=SEXTIME;\n"
                                                 "MODEL PHI(sex*time) P(sex*time) PI(.) DLTA(=1);\nPROC STOP;\n");
    ASSERT_EQ(fits.size(), 1u);
    EXPECT_NEAR(fits[0].fval, 653.9511 / 2 + pi, 1e-4);
    EXPECT_NEAR(fits[0].fval, 530.5159, 1e-4);
    EXPECT_EQ(fits[0].nest, 25);
}

TEST(DataFile, TheReportEchoesTheCellsAndSaysWhereTheyCameFrom) {
    RunResult r = runexample("dipper.inp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.report.find("INPUT -- MMMMMM0        1.000000000 (0.000000);\n"), std::string::npos);
    EXPECT_NE(r.report.find(" *** INFO *** DATA=dipper.csv: 294 rows, 294 animals, 55 cells.\n"), std::string::npos);
    // The shorthand's PIM lists are echoed as written ones, and its labels name kind, sex, time.
    EXPECT_NE(r.report.find("INPUT--MODEL PHI(sex) P(sex) PI(.) DLTA(=1);\n INPUT -- PHI;  INPUT -- 1 1 1 1 1 1;\n"
                            " INPUT -- PHI;  INPUT -- 2 2 2 2 2 2;\n"),
              std::string::npos);
    EXPECT_NE(r.report.find("   1   PHI M .                  0.565823"), std::string::npos);
}
