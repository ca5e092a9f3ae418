// Data import: the dipper study read from its CSV file and from an .inp file with two count columns
// gives the cells of the example script's history lines; hand-worked files for what spreadsheets and
// R write; the cell order; and a table of malformed files with their messages.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>

#include "data/import.h"
#include "data/importfile.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

const std::string dippercsv = std::string(BRANTOLEX_SOURCE_DIR) + "/examples/dipper.csv";

// A fresh folder for the files of one test, removed at its end.
struct Folder {
    fs::path dir;
    Folder() {
        std::string name = (fs::temp_directory_path() / "importXXXXXX").string();
        dir = mkdtemp(name.data());
    }
    ~Folder() { fs::remove_all(dir); }
    // The options that read name from this folder (not written when text is none).
    ImportOptions file(const std::string& name, const std::optional<std::string>& text, int nyrs) {
        if (text) std::ofstream(dir / name, std::ios::binary) << *text;
        ImportOptions options;
        options.path = name;
        options.open = (dir / name).string();
        options.nyrs = nyrs;
        return options;
    }
};

ImportedCell cell(const std::string& history, double count, std::vector<double> covs = {}, bool lost = false) {
    ImportedCell c;
    c.history = history;
    c.count = count;
    c.lost = lost;
    std::copy(covs.begin(), covs.end(), c.covs.begin());
    return c;
}

// The cells as text, covariates to the bit, so that a mismatch shows whole.
std::string show(const std::vector<ImportedCell>& cells) {
    std::ostringstream text;
    for (const ImportedCell& c : cells) {
        text << c.history << ' ' << c.count;
        for (double v : c.covs) text << ' ' << std::hex << std::bit_cast<std::uint64_t>(v) << std::dec;
        text << (c.lost ? " lost\n" : "\n");
    }
    return text.str();
}

// The history lines of the example script of the dipper study, in its order.
std::vector<ImportedCell> dipperlines() {
    std::ifstream in(std::string(BRANTOLEX_SOURCE_DIR) + "/examples/dipper_pims.inp");
    const std::regex line("^([0MF]{7}) ([0-9]+);$");
    std::vector<ImportedCell> cells;
    std::smatch m;
    for (std::string text; std::getline(in, text);)
        if (std::regex_match(text, m, line)) cells.push_back(cell(m[1], std::stod(m[2])));
    return cells;
}

Imported import(const ImportOptions& options) {
    return importdata(options);
}

TEST(Import, DipperCsvGivesTheExampleHistoryLines) {
    ImportOptions options;
    options.path = "dipper.csv";
    options.open = dippercsv;
    options.nyrs = 7;
    ASSERT_TRUE(fs::exists(dippercsv)) << dippercsv;
    const std::vector<ImportedCell> lines = dipperlines();
    ASSERT_EQ(lines.size(), 55u);
    Imported data = import(options);
    EXPECT_EQ(show(data.cells), show(lines));
    EXPECT_EQ(data.rows, 294);
    EXPECT_EQ(data.animals, 294.0);
}

TEST(Import, DipperWithTwoCountColumnsGivesTheSameCells) {
    // The example's lines by 0/1 history, with their male and female counts.
    const std::vector<ImportedCell> lines = dipperlines();
    std::vector<std::string> order;
    std::map<std::string, std::array<double, 2>> counts;
    for (const ImportedCell& c : lines) {
        std::string binary = c.history;
        std::replace_if(binary.begin(), binary.end(), [](char x) { return x != '0'; }, '1');
        if (!counts.count(binary)) order.push_back(binary);
        counts[binary][c.history.find('M') == std::string::npos ? 1 : 0] += c.count;
    }
    ASSERT_EQ(order.size(), 32u);
    for (const std::string groups : {"MF", "FM"}) {
        std::string text = "/* dipper, two count columns,\n   " + groups + " */\n";
        for (const std::string& h : order) {
            double first = counts[h][groups == "MF" ? 0 : 1], second = counts[h][groups == "MF" ? 1 : 0];
            text += h + "\t" + std::to_string(first) + " /* then */ " + std::to_string(second) + " ;\r\n";
        }
        text += "0000000\n 0 /* no animal */\n 0;";
        Folder folder;
        ImportOptions options = folder.file("dipper.inp", text, 7);
        options.groups = groups;
        Imported data = import(options);
        EXPECT_EQ(show(data.cells), show(lines)) << groups;
        EXPECT_EQ(data.rows, 33) << groups;
        EXPECT_EQ(data.animals, 294.0) << groups;
    }
}

TEST(Import, SpreadsheetCsvWorkedByHand) {
    // BOM, CRLF, quoted fields (one over two lines, one with doubled quotes), blank lines, no final
    // newline; sex in every spelling; freq with a decimal and a 0; covariates in another order than
    // the file's columns.
    const std::string text =
        "\xEF\xBB\xBF\"id\",\"CH\",Sex,\"Freq\",\"wing\",\"mass\"\r\n"
        "\"a\",\"101\",\"Male\",\"2\",\"60.5\",\"20\"\r\n"
        "\r\n"
        "\"b, the\r\nsecond\",\"101\",male,1.5,60.5,20\r\n"
        "\"c\",\"011\",\"\",\"3\",61,21\r\n"
        "d,011,F,0,61,21\r\n"
        "e,0MF,U,1,1e1,-0.5\r\n"
        "\r\n"
        "f,110,Female,1,61,21\r\n"
        "g,0mu,Unknown,2,61,20\r\n"
        "h,011,unknown,1,61,20\r\n"
        "\"i \"\"quoted\"\"\",011,,4,61,21";
    Folder folder;
    ImportOptions options = folder.file("HAND.CSV", text, 3);
    options.covariates = {"mass", "wing"};
    Imported data = import(options);
    EXPECT_EQ(show(data.cells), show({cell("M0M", 3.5, {20, 60.5}), cell("FF0", 1, {21, 61}), cell("0MF", 1, {-0.5, 10}),
                                      cell("0UU", 1, {20, 61}), cell("0UU", 7, {21, 61}), cell("0mu", 2, {20, 61})}));
    EXPECT_EQ(data.rows, 9);
    EXPECT_EQ(data.animals, 15.5);
}

TEST(Import, InpWithOneCountColumnWorkedByHand) {
    // 0/1 captures become U, letters stay as written; 0 and -0 are one value, so one cell.
    const std::string text =
        "/* one count column, two covariates */\n"
        "0110 2 1.5 0;  0UU0 1 1.5 0; /* the same cell */\n"
        "1000 3 -0 0; 1000 1 0 0;\n"
        "0MF0 2 0 0;\n"
        "0m00 1 /* a comment\n over lines */ 7 0;\n"
        "0000 0 0 0;";
    Folder folder;
    ImportOptions options = folder.file("one.inp", text, 4);
    options.covariates = {"a", "b"};
    Imported data = import(options);
    EXPECT_EQ(show(data.cells), show({cell("U000", 4, {0.0}), cell("0MF0", 2), cell("0UU0", 3, {1.5}),
                                      cell("0m00", 1, {7})}));
    EXPECT_EQ(data.rows, 7);
    EXPECT_EQ(data.animals, 10.0);
}

TEST(Import, LossesOnCaptureAndTheCodingOfTheHistories) {
    // .inp: a negative count is that many animals lost on capture, in either sex column; lost and
    // released animals of one history are two cells, released first.
    Folder folder;
    Imported inp = import([&] {
        ImportOptions o = folder.file("loss.inp", "110 2 -1;\n110 -3 0;\n011 0 -2;\n0MM 1 0;\n", 3);
        o.groups = "MF";
        return o;
    }());
    EXPECT_EQ(show(inp.cells), show({cell("MM0", 2, {}, false), cell("MM0", 3, {}, true), cell("FF0", 1, {}, true),
                                     cell("0MM", 1), cell("0FF", 2, {}, true)}));
    EXPECT_EQ(inp.animals, 9.0);
    EXPECT_EQ(inp.binaryrows, 3);
    EXPECT_EQ(inp.letterrows, 1);
    // CSV: released (0 and its spellings: lost; empty: released) or loss (1: lost).
    Imported released = import(folder.file("released.csv",
                                           "ch,sex,released\n110,M,FALSE\n110,M,\n110,M,1\n011,,no\n011,,yes\n", 3));
    EXPECT_EQ(show(released.cells), show({cell("MM0", 2), cell("MM0", 1, {}, true), cell("0UU", 1), cell("0UU", 1, {}, true)}));
    EXPECT_EQ(released.binaryrows, 5);
    Imported loss = import(folder.file("loss.csv", "ch,loss\n0M0,1\n0M0,0\n0M0,\n", 3));
    EXPECT_EQ(show(loss.cells), show({cell("0M0", 2), cell("0M0", 1, {}, true)}));
    EXPECT_EQ(loss.letterrows, 3);
    EXPECT_EQ(loss.binaryrows, 0);
}

TEST(Import, CellOrder) {
    // Cohort; then sex by the last M or F (lower case gives none); then the capture pattern, a
    // capture first; then the text; then the covariates by value.
    const std::vector<ImportedCell> sorted = {
        cell("0000", 1), cell("FM00", 1), cell("MU00", 1), cell("U0M0", 1), cell("MF00", 1), cell("M00F", 1),
        cell("UU00", 1), cell("u0U0", 1), cell("0U00", 1, {-1.0}), cell("0U00", 1, {0.0}), cell("0U00", 1, {1.0, -5}),
        cell("0U00", 1, {1.0, 2})};
    std::vector<ImportedCell> cells(sorted.rbegin(), sorted.rend());
    std::rotate(cells.begin(), cells.begin() + 5, cells.end());
    std::sort(cells.begin(), cells.end(), cellorder);
    EXPECT_EQ(show(cells), show(sorted));
}

// The file is read in pieces: a record, a quoted field, a line end or a comment cut by the end of
// a piece reads as it does whole. The filler before the text puts each of its bytes in turn at the
// first byte of the second piece.
TEST(Import, RecordsCutByTheEndOfAPiece) {
    struct Kind {
        std::string name;
        std::string before, after;  // the filler around its k bytes of x
        std::string text;
    };
    const Kind kinds[] = {
        {"cut.csv", "id,ch,sex,freq\r\n\"", "\",000,,0\r\n",
         "\"a\r\nb\",101,Male,2\r\nc,011,F,1\r\n\"q\"\"\",0MF,,1.5\r\nd,101,M,3\r\ne,110,,1"},
        {"cut.inp", "/*", "*/\n", "101 2;/* c */011\t1;/**/0MF 1.5;/*/ x */\r\n110 -1;0M0 1;\n011 1;"},
    };
    for (const Kind& kind : kinds) {
        Folder folder;
        auto read = [&](std::size_t k) {
            return import(folder.file(kind.name, kind.before + std::string(k, 'x') + kind.after + kind.text, 3));
        };
        const Imported whole = read(1);
        ASSERT_GE(whole.cells.size(), 4u) << kind.name;
        const std::size_t filler = kind.before.size() + kind.after.size();
        for (std::size_t shift = 0; shift <= kind.text.size(); ++shift) {
            const Imported cut = read(readpiece - filler - shift);
            EXPECT_EQ(show(cut.cells), show(whole.cells)) << kind.name << " shift " << shift;
            EXPECT_EQ(cut.rows, whole.rows) << kind.name << " shift " << shift;
        }
    }
}

// Rows merged as they come give the cells, counts to the bit, that sorting all the rows stably
// (each -0 made 0 first) and adding the counts of each run of equal cells gives.
TEST(Import, MergingAsRowsComeEqualsSortingThemAll) {
    std::mt19937 random(11);
    const std::vector<std::string> histories = {"MM0", "0FF", "0MF", "0UU", "U0U", "000", "0mu"};
    const std::vector<double> values = {0.0, -0.0, 1.5, -2.0}, counts = {0.0, 1.0, 0.1, 0.7, 2.5};
    std::vector<ImportedCell> rows;
    for (int i = 0; i < 5000; ++i)
        rows.push_back(cell(histories[random() % histories.size()], counts[random() % counts.size()],
                            {values[random() % values.size()], values[random() % values.size()]}, random() % 4 == 0));

    std::vector<ImportedCell> sorted;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(sorted), [](const ImportedCell& c) { return c.count != 0.0; });
    for (ImportedCell& row : sorted)
        for (double& v : row.covs) v = v == 0.0 ? 0.0 : v;
    std::stable_sort(sorted.begin(), sorted.end(), cellorder);
    std::vector<ImportedCell> expected;
    for (const ImportedCell& row : sorted) {
        const bool same = !expected.empty() && !cellorder(expected.back(), row) && !cellorder(row, expected.back());
        if (same)
            expected.back().count += row.count;
        else
            expected.push_back(row);
    }
    auto exact = [](const std::vector<ImportedCell>& cells) {
        std::ostringstream text;
        for (const ImportedCell& c : cells) text << std::hexfloat << c.count << ' ';
        return show(cells) + text.str();
    };
    ASSERT_EQ(expected.size(), 7u * 9u * 2u) << "every cell should occur";
    EXPECT_EQ(exact(mergecells(rows)), exact(expected));
}

// A covariate is a number: -0 and 0 are one value, so rows that differ only in the sign of a zero
// make one cell, of covariate +0, wherever they stand among the rows.
TEST(Import, MinusZeroIsTheCellOfZero) {
    const std::vector<ImportedCell> cells = mergecells({cell("0M0", 1, {-0.0, 2}), cell("0M0", 2, {1.0, 2}),
                                                        cell("0M0", 4, {0.0, 2}), cell("0M0", 8, {-0.0, 2})});
    EXPECT_EQ(show(cells), show({cell("0M0", 13, {0.0, 2}), cell("0M0", 2, {1.0, 2})}));
}

TEST(Import, MalformedFiles) {
    struct Case {
        std::string name;
        std::optional<std::string> text;  // none: the file does not exist
        std::string message;
        std::string groups = "";
        std::vector<std::string> covariates = {};
    };
    const std::string nosex = " is not a sex (M, F, Male, Female; U, Unknown or empty when not known)";
    const std::string quoting =
        "a quote inside a field that does not begin with one, text after a closing quote, or a quoted field that "
        "is not closed";
    const std::vector<Case> cases = {
        {"absent.csv", std::nullopt, "absent.csv: cannot be opened: No such file or directory"},
        {"empty.csv", "\xEF\xBB\xBF\r\n\r\n", "empty.csv: the file is empty"},
        {"nohist.csv", "id,sex\n1,M\n", "nohist.csv, row 1: no column ch (the capture histories)"},
        {"semicolon.csv", "ch;sex\n101;M\n",
         "semicolon.csv, row 1: no column ch (the capture histories); the header is one field holding \";\": fields "
         "must be separated by commas"},
        {"header.csv", "ch,sex\r\n\r\n", "header.csv: no data rows after the header"},
        {"twice.csv", "ch,CH\n101,101\n", "twice.csv, row 1, column CH: a second column ch"},
        {"nocov.csv", "ch\n101\n", "nocov.csv, row 1: no column mass (covariate 1)", "", {"mass"}},
        // Rows are records: the blank line does not count, the field over two lines counts once.
        {"sex.csv", "id,ch,sex\n\"two\nlines\",101,M\n\n3,011,X\n", "sex.csv, row 3, column sex: \"X\"" + nosex},
        {"contra.csv", "ch,Sex\n101,F\n0MF,Male\n", "contra.csv, row 3, column Sex: \"Male\" contradicts the history 0MF"},
        {"zeros.csv", "ch\n11\n",
         "zeros.csv, row 2, column ch: capture history \"11\" has 2 occasions, not 3 (NYRS); a spreadsheet that "
         "reads histories as numbers drops their leading zeros: store the column as text"},
        {"long.csv", "ch\n0M0F\n", "long.csv, row 2, column ch: capture history \"0M0F\" has 4 occasions, not 3 (NYRS)"},
        // Every history of one other length: NYRS is wrong, not a row.
        {"nyrs.csv", "ch\n0101\n0011\n",
         "the histories of nyrs.csv have 4 occasions; NYRS=3: give NYRS=4 on PROC MODEL, or name the file of this study"},
        {"mixed.csv", "ch\n1M0\n",
         "mixed.csv, row 2, column ch: \"1M0\" is not a capture history (the digits 0 and 1, or the letters 0, M, F "
         "and U)"},
        {"nohistory.csv", "ch,sex\n,M\n", "nohistory.csv, row 2, column ch: no capture history"},
        {"negative.csv", "ch,freq\n101,-1\n",
         "negative.csv, row 2, column freq: the count -1 is negative; a count is a number of animals, 0 or more"},
        {"words.csv", "ch,Freq\n101,2 animals\n", "words.csv, row 2, column Freq: \"2 animals\" is not a number"},
        {"covempty.csv", "ch,mass\n101,\n", "covempty.csv, row 2, column mass: no value", "", {"mass"}},
        {"infinite.csv", "ch,mass\n101,1e999\n", "infinite.csv, row 2, column mass: \"1e999\" is not a finite number", "",
         {"mass"}},
        {"wide.csv", "ch,sex\n101,M,,\n011,F,x\n",
         "wide.csv, row 3, column 3: the row has 3 fields, the header 2 (a comma inside a field that is not quoted?)"},
        {"narrow.csv", "id,ch,sex\n1,101\n", "narrow.csv, row 2, column sex: missing: the row has 2 fields, the header 3"},
        {"quote.csv", "ch,sex\n101,\"M\"x\n", "quote.csv, row 2, column sex: " + quoting},
        {"open.csv", "ch,sex\n101,\"M\n", "open.csv, row 2, column sex: " + quoting},
        {"nothing.csv", "ch,freq\n101,0\n", "nothing.csv: no animals: every count is 0"},
        {"both.csv", "ch,released,loss\n101,1,0\n",
         "both.csv, row 1, column loss: both a column released and a column loss: give one of them (released 0, or "
         "loss 1, for an animal not released after its last capture)"},
        {"released.csv", "ch,released\n101,maybe\n",
         "released.csv, row 2, column released: \"maybe\" is not a yes or no (1, TRUE, yes; 0, FALSE, no; empty: "
         "released)"},
        {"negative.inp", "101 2 --1;\n", "negative.inp, row 1, column 3: \"--1\" is not a number", "MF"},
        // A header name that holds a mark that does not show would leave its column unread, every animal
        // unsexed or a covariate missing: the mark is named.
        {"bom.csv", "ch,\xEF\xBB\xBFsex\n101,M\n",
         "bom.csv, row 1, column 2: the column name \"sex\" holds U+FEFF (a byte-order mark), which is easy to miss; the "
         "column is read as sex only under exactly that name: retype the header"},
        {"nbsp.csv", "ch\xC2\xA0,sex\n101,M\n",
         "nbsp.csv, row 1, column 1: the column name \"ch\" holds U+00A0 (a no-break space), which is easy to miss; the "
         "column is read as ch only under exactly that name: retype the header"},
        {"zwsp.csv", "ch,ma\xE2\x80\x8Bss\n101,1\n",
         "zwsp.csv, row 1, column 2: the column name \"mass\" holds U+200B (a zero-width space), which is easy to miss; "
         "the column is read as mass only under exactly that name: retype the header",
         "", {"mass"}},
        {"isolate.csv", "ch,\xE2\x81\xA6Sex\xE2\x81\xA9\n101,M\n",
         "isolate.csv, row 1, column 2: the column name \"Sex\" holds U+2066 (a format character), which is easy to "
         "miss; the column is read as sex only under exactly that name: retype the header"},
        {"comment.inp", "101 1;\n/* open\n comment\n", "comment.inp, row 2: the comment \"/*\" begun here is not closed"},
        {"end.inp", "101 1; /* over\n two lines */\n011 2\n", "end.inp, row 3: the record does not end with \";\""},
        {"joined.inp", "101 1\n011 2;\n",
         "joined.inp, row 1, column 3: \"011\" on line 2 looks like a capture history: is the \";\" at the end of line "
         "1 missing?"},
        {"nocount.inp", "/* a */ 101 2;\n", "nocount.inp, row 1, column 3: the female count is missing", "MF"},
        {"nocov.inp", "\n101 1 2.5;\n", "nocov.inp, row 2, column 4: covariate 2 (wing) is missing", "", {"mass", "wing"}},
        {"extra.inp", "101 1 2.5 3;",
         "extra.inp, row 1, column 4: more columns than the history, the count and the 1 covariate (mass)", "", {"mass"}},
        {"unnamed.inp", "101 1 2;",
         "unnamed.inp, row 1, column 3: more columns than the history and the count: a count for each sex needs "
         "GROUPS=MF or GROUPS=FM, covariates their names in COVARIATES="},
        {"sexes.inp", "0F0 2 0;\n",
         "sexes.inp, row 1, column 2: the history 0F0 has F captures but a count in the male column", "MF"},
        {"number.inp", "101 1 abc;", "number.inp, row 1, column 3: \"abc\" is not a number", "", {"mass"}},
        {"records.inp", "/* nothing */\n;\n",
         "records.inp: no records (a history, its counts and covariates, ending with \";\")"},
        {"groups.inp", "101 1;", "groups.inp: GROUPS=XY: the count columns of an .inp file are MF, FM or one", "XY"},
    };
    for (const Case& c : cases) {
        Folder folder;
        ImportOptions options = folder.file(c.name, c.text, 3);
        options.groups = c.groups;
        options.covariates = c.covariates;
        try {
            importdata(options);
            ADD_FAILURE() << c.name << " was read";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

}  // namespace
