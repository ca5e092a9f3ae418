// Counts stay exact: a count of 2^53 or more, or counts that add up to it, end the run naming the
// line (history lines) or the row and column (data files); just below it they are kept to the unit.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "data/import.h"
#include "support/support.h"

namespace fs = std::filesystem;

namespace {

const std::string above = " is 2^53 (9007199254740992) or more: counts that large are not kept exactly";
const std::string sum = " add up to 2^53 (9007199254740992) or more: counts that large are not kept exactly";

}  // namespace

TEST(Counts, HistoryLinesBeyondTwoToThe53EndTheRun) {
    struct Case {
        std::string lines, message;
    } cases[] = {
        {"M000 1e308;\n", "count 1e308" + above + ", in: M000 1e308;"},
        // 2^53 + 1 reads as 2^53.
        {"M000 9007199254740993;\n", "count 9007199254740993" + above + ", in: M000 9007199254740993;"},
        {"M000 9007199254740991;\nMM00 1;\n", "the counts up to this line" + sum + ", in: MM00 1;"},
        // Counts of two cohorts.
        {"0M00 2;\nM000 9007199254740991;\n", "the counts up to this line" + sum + ", in: M000 9007199254740991;"},
        // Repeated lines of one cell count as their sum.
        {"M000 4503599627370496;\nM000 4503599627370496;\n", "the counts up to this line" + sum + ", in: M000 4503599627370496;"},
    };
    for (const Case& c : cases) {
        Bench b("PROC MODEL NYRS=4;\n" + c.lines);
        EXPECT_TRUE(fails<FatalError>(b, [&] { runmodel(b.st); })) << c.lines;
        EXPECT_EQ(b.err(), "\n *** ERROR: " + c.message + "\n") << c.lines;
    }

    // Below 2^53 every count and sum is kept to the unit.
    Bench b("PROC MODEL NYRS=4;\nM000 9007199254740990;\n0M00 1;\nM000 0;\n");
    runmodel(b.st);
    EXPECT_EQ(b.st.study.n[1], 9007199254740990.0);
    EXPECT_EQ(b.st.study.n[2], 1.0);
    EXPECT_EQ(b.err(), "");
}

TEST(Counts, DataFilesBeyondTwoToThe53EndTheRun) {
    char name[] = "/tmp/brantolex-counts-XXXXXX";
    const fs::path dir = mkdtemp(name);
    struct Case {
        std::string file, text, groups, message;
    } cases[] = {
        {"big.csv", "ch,freq\n101,1e308\n", "", "big.csv, row 2, column freq: the count 1e308" + above},
        {"sum.csv", "ch,freq\n101,9007199254740991\n011,1\n", "",
         "sum.csv, row 3, column freq: the counts up to this row" + sum},
        {"big.inp", "101 1e300;\n", "", "big.inp, row 1, column 2: the count 1e300" + above},
        {"sum.inp", "/* two sexes */\n101 4503599627370496 4503599627370496;\n", "MF",
         "sum.inp, row 2, column 3: the counts up to this row" + sum},
    };
    for (const Case& c : cases) {
        std::ofstream(dir / c.file, std::ios::binary) << c.text;
        ImportOptions options;
        options.path = c.file;
        options.open = (dir / c.file).string();
        options.nyrs = 3;
        options.groups = c.groups;
        try {
            importdata(options);
            ADD_FAILURE() << c.file << " was read";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }

    std::ofstream(dir / "edge.csv", std::ios::binary) << "ch,freq\n101,9007199254740990\n101,1\n";
    ImportOptions options;
    options.path = "edge.csv";
    options.open = (dir / "edge.csv").string();
    options.nyrs = 3;
    const Imported data = importdata(options);
    ASSERT_EQ(data.cells.size(), 1u);
    EXPECT_EQ(data.cells[0].count, 9007199254740991.0);
    EXPECT_EQ(data.animals, 9007199254740991.0);
    fs::remove_all(dir);
}
