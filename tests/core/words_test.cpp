// The helpers on statement words: whole-word and prefix comparisons without regard to case, and
// the integer-prefix and decimal readings of numbers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "support/support.h"

// The statement's word comes first and the key second. startsword asks whether the word begins
// with the key, so PI2 starts with PI but P does not.
TEST(Words, Comparisons) {
    struct Case {
        const char* word;
        const char* key;
        bool same, starts;
    } cases[] = {
        {"NYRS", "NYRS", true, true},   {"nyrs", "NYRS", true, true},     {"NYRSX", "NYRS", false, true},
        {"NYR", "NYRS", false, false},  {"", "NYRS", false, false},       {"", "", true, true},
        {"Trans", "TRANS", true, true}, {"PI2", "PI", false, true},       {"P", "PI", false, false},
        {"DELTAnone", "DELTANONE", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameword(c.word, c.key), c.same) << c.word << " " << c.key;
        EXPECT_EQ(startsword(c.word, c.key), c.starts) << c.word << " " << c.key;
    }
    EXPECT_EQ(upper("Proc mOdel 7f"), "PROC MODEL 7F");
}

// These lenient readings take the number at the front and ignore the rest, giving 0 when there is
// none. intval stops at the "e" of 1e3 and yields 1 where realval yields 1000, and it holds at
// INT_MAX or INT_MIN instead of overflowing.
TEST(Words, Numbers) {
    struct Case {
        const char* text;
        int integer;
        double real;
    } cases[] = {
        {"12", 12, 12.0},       {"-3", -3, -3.0},     {"+4", 4, 4.0},          {"7F000000", 7, 7.0},
        {"1.5", 1, 1.5},        {"abc", 0, 0.0},      {"", 0, 0.0},            {"=", 0, 0.0},
        {"1e3", 1, 1000.0},     {" 8", 8, 8.0},       {"99999999999", INT_MAX, 99999999999.0},
        {"-99999999999", INT_MIN, -99999999999.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(intval(c.text), c.integer) << c.text;
        EXPECT_EQ(realval(c.text), c.real) << c.text;
    }
}

// The strict readings accept a text only if all of it is a number. inttoken goes by value, not
// spelling: 1e2 and 4.0 are whole, while 3000000000 is refused because it does not fit an int.
TEST(Words, NumbersMustBeNumbersInFull) {
    struct Case {
        const char* text;
        bool real, whole;
        double value = 0.0;
    } cases[] = {
        {"2.5", true, false, 2.5},   {"-3", true, true, -3},      {"+.5", true, false, 0.5},  {"7.", true, true, 7},
        {"1e2", true, true, 100},    {"4.0", true, true, 4},      {"7F000000", false, false}, {"1,1,1", false, false},
        {"1FF00000", false, false},  {"abc", false, false},       {"", false, false},         {"=", false, false},
        {"0x10", false, false},      {"inf", false, false},       {"nan", false, false},      {"1e", false, false},
        {"--1", false, false},       {".", false, false},         {"3000000000", true, false, 3e9},
    };
    for (const Case& c : cases) {
        double real = 0.0;
        int whole = 0;
        EXPECT_EQ(realtoken(c.text, real), c.real) << c.text;
        EXPECT_EQ(inttoken(c.text, whole), c.whole) << c.text;
        // The value is compared only when the reading succeeds; a refused text promises nothing
        // about the output variable.
        if (c.real) {
            EXPECT_EQ(real, c.value) << c.text;
        }
        if (c.whole) {
            EXPECT_EQ(whole, c.value) << c.text;
        }
    }
}

TEST(Words, NumbersTheFitComputesWithMustBeFinite) {
    Bench b("M000 1e999;\n");
    // The messages quote the current statement, so one has to be read before numval and wholeval
    // are tried.
    getcmd(b.st.rd, b.st.rep);
    EXPECT_EQ(numval(b.st.rd, "2.5"), 2.5);
    for (const char* text : {"1e999", "-1e400", "nan"}) EXPECT_TRUE(fails<FatalError>(b, [&] { numval(b.st.rd, text); })) << text;
    EXPECT_NE(b.err().find("number -1e400 is not finite in: M000 1e999;"), std::string::npos) << b.err();
    EXPECT_NE(b.err().find("\"nan\" is not a number in: M000 1e999;"), std::string::npos) << b.err();
    // What a forgotten ";" after NYRS=7 produces when the next line is the history F000000: lines
    // are joined without a blank, and a lenient reading would quietly take 7.
    EXPECT_TRUE(fails<FatalError>(b, [&] { wholeval(b.st.rd, "7F000000", "NYRS"); }));
    EXPECT_NE(b.err().find("NYRS: \"7F000000\" is not a whole number (a \";\" missing at the end of a line joins the "
                           "next line to it) in: M000 1e999;"),
              std::string::npos)
        << b.err();
}

// One edit is a swap of neighbours (TSET), a letter missing (MODL), one too many (ESTIMATTE) or
// one replaced (TEXT). TSTE is two edits from TEST and gets no suggestion, nor does a word that is
// already known.
TEST(Words, TheClosestKnownWordIsOneEditAway) {
    const std::vector<std::string> known = {"MODEL", "ESTIMATE", "TEST", "NAME"};
    struct Case {
        const char* typed;
        const char* near;
    } cases[] = {{"TSET", "TEST"}, {"NAEM", "NAME"}, {"MODL", "MODEL"}, {"modell", "MODEL"},
                 {"ESTIMATTE", "ESTIMATE"}, {"TEXT", "TEST"}, {"XYZ", ""}, {"TSTE", ""}, {"TEST", ""}};
    for (const Case& c : cases) EXPECT_EQ(closest(c.typed, known), c.near) << c.typed;
}

// Words are numbered from 1, and an index outside them gives an empty string, so callers may look
// past the end of a statement without checking its length.
TEST(Words, WordsPastTheLastAreEmpty) {
    Bench b("A B;\n");
    getcmd(b.st.rd, b.st.rep);
    EXPECT_EQ(word(b.st.rd, 0), "");
    EXPECT_EQ(word(b.st.rd, 2), "B");
    EXPECT_EQ(word(b.st.rd, 3), "");
    EXPECT_EQ(word(b.st.rd, -1), "");
}
