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
#include <set>
#include <sstream>

#include "support/support.h"

namespace {

const std::string examples = std::string(BRANTOLEX_SOURCE_DIR) + "/examples/";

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
    const std::vector<FitResult> reference = fitall(lines, slurp(examples + "dipper_pims.inp"));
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

// A covariate is a number: a column holding both 0.0 and -0.0 (as a program writing its values may)
// gives the cells, the fit and the report of the same column holding 0.0 only. The males get 0.0
// and -0.0 by turns, the females 1; the cells are then the distinct histories of each sex.
TEST(DataFile, MinusZeroCovariatesFitAsZero) {
    char name[] = "/tmp/brantolex-zero-XXXXXX";
    const std::filesystem::path dir = mkdtemp(name);
    std::istringstream rows(slurp(examples + "dipper.csv"));
    std::string row, plain = "ch,sex,x\n", signed_ = plain;
    std::getline(rows, row);
    std::set<std::string> cells;
    for (int i = 0; std::getline(rows, row); ++i) {
        const bool male = row.find("Male") != std::string::npos && row.find("Female") == std::string::npos;
        plain += row + (male ? ",0.0\n" : ",1\n");
        signed_ += row + (male ? (i % 2 ? ",-0.0\n" : ",0.0\n") : ",1\n");
        cells.insert(row);
    }
    std::ofstream(dir / "plain.csv") << plain;
    std::ofstream(dir / "signed.csv") << signed_;
    auto script = [&](const std::string& file) {
        return "PROC MODEL NYRS=7 DATA=" + (dir / file).string() + " COVARIATES=x;\n"
               "PROC ESTIMATE NAME=COV;\nMODEL PHI(x) P(sex) PI(.) DLTA(=1);\nPROC STOP;\n";
    };
    const textrun a = runtext(script("plain.csv")), b = runtext(script("signed.csv"));
    std::filesystem::remove_all(dir);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    std::string same = b.report;
    for (std::size_t at; (at = same.find("signed.csv")) != std::string::npos;) same.replace(at, 10, "plain.csv");
    EXPECT_EQ(normalize(same), normalize(a.report));
    EXPECT_NE(a.report.find(" 294 animals, " + std::to_string(cells.size()) + " cells.\n"), std::string::npos);
}

// A data file that gives no sex for histories written in 0 and 1 says so: every such animal is of
// unknown sex, which changes the model.
TEST(DataFile, NoSexColumnIsSaid) {
    char name[] = "/tmp/brantolex-nosex-XXXXXX";
    const std::filesystem::path dir = mkdtemp(name);
    std::ofstream(dir / "d.csv") << "ch\n1100\n1010\n0110\n";
    std::ofstream(dir / "d.inp") << "1100 2;\n0110 1;\n";
    for (const char* file : {"d.csv", "d.inp"}) {
        const textrun r = runtext("PROC MODEL NYRS=4 DATA=" + (dir / file).string() + ";\nPROC STOP;\n");
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string why = std::string(file) == "d.csv" ? "no column sex" : "one count column and no GROUPS=";
        const std::string line = " *** INFO *** DATA=" + (dir / file).string() + ": " + why + ", so the animals of its " +
                                 (std::string(file) == "d.csv" ? "3" : "2") +
                                 " rows with histories in 0 and 1 are all of unknown sex.\n";
        EXPECT_NE(r.report.find(line), std::string::npos) << r.report;
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;  // on the console too
    }
    std::filesystem::remove_all(dir);
}
