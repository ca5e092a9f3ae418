// The AIC file: created, merged, rewritten in sorted order with every record it held, read back
// bit for bit, and left alone whenever something is wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "compare/compare.h"
#include "compare_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::vector<std::string>> records(const std::string& path) {
    std::vector<std::vector<std::string>> out;
    std::istringstream lines(slurp(path));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream words(line);
        for (std::string w; words >> w;) fields.push_back(w);
        out.push_back(fields);
    }
    return out;
}

const std::vector<Fit> abc = {
    {"A", -100, 3, 10, 0.05, 0, 0},
    {"B", -98, 5, 8, 0.2, 24, 16},
    {"C", -99.5, 4, 9, 0.1, 0, 0},
};

// Runs PROC TEST AICSAVE=path on fits and returns the report.
std::string runtest(const std::string& path, const std::vector<Fit>& fits, int room = 0) {
    Bench b("PROC TEST AICSAVE=" + path + ";\n");
    setup(b, fits, room);
    dotest(b.st.rd, b.st.rep, b.st.study, b.st.sizes.npar, b.st.saved);
    EXPECT_EQ(b.st.saved.modnum, 0);
    return b.report();
}

}  // namespace

TEST(Aicfile, MissingFileIsCreatedInSortedOrderAfterTheTables) {
    Scratch s;
    const std::string aic = s.path("aic.txt");
    const std::string r = runtest(aic, abc);
    EXPECT_EQ(r.rfind(" *** WARNING: old AIC file not found.\n", 0), 0u) << r;
    EXPECT_NE(r.find("Likelihood Ratio Tests"), std::string::npos);

    const auto recs = records(aic);
    ASSERT_EQ(recs.size(), 3u);
    // Sorted by QAICc: A, C, B; fields name, AIC, logL, ndfsav, nestsv, modgof, gofg, gofdf.
    EXPECT_EQ(recs[0], (std::vector<std::string>{"A", "206", "-100", "10", "3", "0.050000000000000003", "0", "0"}));
    EXPECT_EQ(recs[1], (std::vector<std::string>{"C", "207", "-99.5", "9", "4", "0.10000000000000001", "0", "0"}));
    EXPECT_EQ(recs[2], (std::vector<std::string>{"B", "206", "-98", "8", "5", "0.20000000000000001", "24", "16"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(s.dir), fs::directory_iterator()), 1);  // no temporary left
}

TEST(Aicfile, WhatIsWrittenReadsBackBitForBit) {
    Scratch s;
    const std::string aic = s.path("round");
    Bench b;
    b.st.saved.modsav.assign(4, modsave{});
    const double values[] = {0.1, 1.0 / 3, -1e-300, 5e-324, 1.7976931348623157e308, -0.0};
    b.st.saved.modsav[1] = {"ODD", values[0], values[1], values[2], 2147483647, -2147483647 - 1, -3, {}};
    b.st.saved.modsav[2] = {"", values[3], values[4], values[5], 0, 0, 0, {}};  // NAME= given no value
    b.st.saved.modsav[3] = {"TAB\tIN", -1e20, 0, 0, 1, 2, 3, {}};
    b.st.saved.modnum = 3;
    std::vector<std::array<double, 5>> crit(4);
    crit[1][1] = 2.0 / 3;
    std::vector<std::string> warnings;
    aicwrite(b.st.saved, aic, crit, warnings);
    EXPECT_TRUE(warnings.empty());

    Bench back;
    EXPECT_TRUE(aicread(back.st.rep, back.st.saved, back.st.sizes.npar, aic, warnings));
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(back.st.saved.modnum, 3);
    for (int i = 1; i <= 3; ++i) {
        const modsave& w = b.st.saved.modsav[i];
        const modsave& r = back.st.saved.modsav[i];
        EXPECT_EQ(r.modnam, w.modnam);
        for (auto [x, y] : {std::pair{r.xllval, w.xllval}, {r.modgof, w.modgof}, {r.gofg, w.gofg}}) {
            EXPECT_EQ(x, y) << i;
            EXPECT_EQ(std::signbit(x), std::signbit(y)) << i;
        }
        EXPECT_EQ(r.nestsv, w.nestsv);
        EXPECT_EQ(r.ndfsav, w.ndfsav);
        EXPECT_EQ(r.gofdf, w.gofdf);
    }
}

TEST(Aicfile, MergeSkipsNamesOfThisRunAndGrowsTheTable) {
    Scratch s;
    const std::string aic = s.path("aic.txt");
    spill(aic,
          "A 1 -1 1 1 0.5 1 1\n"               // refitted in this run: this run's A wins
          "D 999 -101.5 7 6 0.25 12.5 7\n"     // its AIC is recomputed: 203 + 12
          "\n"                                  // blank lines are no records
          "E 0 -102 6 7 0.3 11 6\r\n"          // nor is a carriage return part of a field
          "F 0 -103 5 8 0 0 0\n");
    // Room for two models only: the three from the file make the table grow.
    const std::string r = runtest(aic, {abc[0], abc[1]}, 2);
    EXPECT_EQ(r.find("WARNING: old"), std::string::npos);
    EXPECT_EQ(summaryorder(r).size(), 5u) << r;
    EXPECT_NE(r.find("D           -101.5000     7   215.00000 0.2500"), std::string::npos) << r;
    EXPECT_NE(r.find("A           -100.0000    10   206.00000 0.0500"), std::string::npos) << r;

    const auto recs = records(aic);
    ASSERT_EQ(recs.size(), 5u);
    std::vector<std::string> names;
    for (const auto& rec : recs) names.push_back(rec[0]);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "D", "E", "F"}));
    for (const auto& rec : recs) {
        if (rec[0] == "A") {
            EXPECT_EQ(rec[2], "-100");
        }
    }
}

TEST(Aicfile, MalformedRecordWarnsAndLeavesTheFile) {
    const char* bad[] = {
        "G 1 -1 1 1",                    // too few fields
        "G 1 -1 1 1 0.5 1 1 extra",      // too many
        "G  1 -1 1 1 0.5 1 1",           // two blanks make an empty field
        "G 1 -1 1.5 1 0.5 1 1",          // a real where an integer belongs
        "G 1 -1 99999999999 1 0.5 1 1",  // an integer out of range
        "G 1 x 1 1 0.5 1 1",             // no number
        "G 1 -1 1 1 0.5 1 ",             // an empty last field
    };
    for (const char* line : bad) {
        Scratch s;
        const std::string aic = s.path("aic.txt");
        const std::string held = "D 0 -101.5 7 6 0.25 12.5 7\nE 0 -102 6 7 0.3 11 6\n" + std::string(line) +
                                 "\nH 0 -90 1 1 0 0 0\n";
        spill(aic, held);
        const std::string r = runtest(aic, {abc[0], abc[1]});
        EXPECT_NE(r.find(" *** WARNING: AIC file " + aic +
                         ": record 3 is malformed; the records before it are merged and the file is left as it was.\n"),
                  std::string::npos)
            << line << "\n" << r;
        // A, B and the two records before the bad one; not H after it.
        EXPECT_EQ(summaryorder(r).size(), 4u) << line;
        EXPECT_EQ(r.find(" H "), std::string::npos) << line;
        EXPECT_EQ(slurp(aic), held) << line;
        EXPECT_EQ(std::distance(fs::directory_iterator(s.dir), fs::directory_iterator()), 1);
    }
}

TEST(Aicfile, FewerThanTwoModelsLeaveTheFileAlone) {
    Scratch s;
    const std::string missing = s.path("none.txt");
    runtest(missing, {abc[0]});
    EXPECT_FALSE(fs::exists(missing));

    const std::string blank = s.path("blank.txt");
    spill(blank, "\n  \n");
    const std::string r = runtest(blank, {abc[0]});
    EXPECT_NE(r.find("Not enough PROC ESTIMATE"), std::string::npos);
    EXPECT_EQ(slurp(blank), "\n  \n");
}

TEST(Aicfile, UnreadableOrUnwritableFileStillGivesTheTables) {
    Scratch s;
    // No such folder: not found, then not writable.
    const std::string r = runtest(s.path("nosuch/aic.txt"), abc);
    EXPECT_EQ(r.rfind(" *** WARNING: old AIC file not found.\n", 0), 0u) << r;
    EXPECT_NE(r.find("Likelihood Ratio Tests"), std::string::npos);
    EXPECT_NE(r.find(" *** WARNING: can't open old AIC file for output.\n"), std::string::npos) << r;

    // A folder in the file's place cannot be read and is left as it is.
    const std::string folder = s.path("folder");
    fs::create_directory(folder);
    spill(folder + "/inside", "x");
    const std::string f = runtest(folder, abc);
    EXPECT_NE(f.find(" *** WARNING: can't read AIC file " + folder + "; it is left as it was.\n"), std::string::npos)
        << f;
    EXPECT_NE(f.find("Likelihood Ratio Tests"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(slurp(folder + "/inside"), "x");
}

TEST(Aicfile, ATemporaryNameInUseIsNotTouched) {
    Scratch s;
    const std::string aic = s.path("aic.txt");
    spill(aic + ".tmp", "someone else's\n");
    runtest(aic, abc);
    EXPECT_EQ(slurp(aic + ".tmp"), "someone else's\n");
    EXPECT_EQ(records(aic).size(), 3u);
    EXPECT_EQ(std::distance(fs::directory_iterator(s.dir), fs::directory_iterator()), 2);
}
