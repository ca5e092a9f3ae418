// Report title and page headings.
#include <gtest/gtest.h>

#include "support/support.h"

// Checks the two routines behind the top of a report page: title copies quoted text from a
// statement into titstr, and headng prints the heading, steps npage and, on page 1, works out
// mxcl1. The tests set these shared fields on a fresh Bench, call the routine directly and read
// back the fields or the report. The date differs between runs, so normalize masks it before pages
// are compared.
TEST(Title, TakesTheTextBetweenTheFirstTwoQuotes) {
    struct Case {
        const char* before;
        const char* statement;
        const char* after;
    } cases[] = {
        {"", "PROC TITLE 'Mallard banding';", "Mallard banding"},
        {"Mallard banding", "PROC TITLE 'Ducks';", "Ducks"},
        {"old", "PROC TITLE 'a' 'b';", "a"},
        {"old", "PROC TITLE '';", ""},
        {"old", "PROC TITLE no quotes;", "old"},
        {"old", "PROC TITLE 'only one;", "old"},
        {"", "PROC TITLE 'say \"hi\"';", "say \"hi\""},
        {"", "PROC TITLE /* 'in a comment' */;", "in a comment"},
    };
    for (const Case& c : cases) {
        Bench b;
        b.st.rep.titstr = c.before;
        b.st.rd.lststr = c.statement;
        // The statement goes in raw, without passing through the reader, so quotes inside a
        // comment still count. With fewer than two quotes the earlier title stays, while an empty
        // pair clears it.
        title(b.st.rep, b.st.rd.lststr);
        EXPECT_EQ(b.st.rep.titstr, c.after) << c.statement;
    }
}

TEST(Title, LongTitlesAreKeptWhole) {
    Bench b;
    std::string text(300, 't');
    b.st.rd.lststr = "PROC TITLE '" + text + "';";
    title(b.st.rep, b.st.rd.lststr);
    EXPECT_EQ(b.st.rep.titstr, text);
}

static const char banner[] =
    "Tarsovelin - Survival and Capture Rate Estimation with Unknown Sex\n"
    "             Capture-recapture data\n\n";

TEST(Headng, FirstPageCarriesHistoryAndMaxima) {
    Bench b;
    b.st.rep.version = "Version 1.0 (Aug 12 2015)";
    b.st.rep.titstr = "Mallard banding";
    b.st.sizes.maxcht = 4;
    b.st.sizes.nclass = {9, 3, 2, 1, 1};  // cohort 0 does not count toward the maximum
    headng(b.st.rep, b.st.sizes, b.st.sizes.nclass);
    std::string page = normalize(b.report());
    ASSERT_EQ(page.rfind(banner, 0), 0u);
    // The epigraph: one blank and a quote, two blanks and a closing quote, nine blanks, empty line.
    std::size_t at = page.find("\n \"", sizeof banner - 3);
    // The search starts on the first of the banner's two closing newlines: sizeof also counts the
    // terminating zero, so sizeof banner - 3 is the text length less 2.
    ASSERT_NE(at, std::string::npos);
    std::string tail = page.substr(page.find("<DATE>"));
    const std::string head =
        "<DATE>,             Version 1.0 (Aug 12 2015) Page 1\n"
        "Mallard banding\n"
        " - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n"
        "\n  Date      Modifications\n"
        "  --------- ----------------------------------------------------------------\n"
        "  May, 2002 ";
    const std::string maxima =
        "\n\n        Maximum number of COHORTS : 4\n"
        "        Maximum number of classes : 3\n\n";
    EXPECT_EQ(tail.substr(0, head.size()), head);
    // The sizes are unsigned, so a tail shorter than the maxima text would wrap in the subtraction
    // below.
    ASSERT_GE(tail.size(), head.size() + maxima.size());
    EXPECT_EQ(tail.substr(tail.size() - maxima.size()), maxima);
    // The history entry is one line.
    EXPECT_EQ(tail.find('\n', head.size()), tail.size() - maxima.size());
    EXPECT_EQ(b.st.sizes.mxcl1, 3);
    EXPECT_EQ(b.st.rep.npage, 1);
}

// Starting from npage 1 gives page 2. The classes here would give a maximum of 1, so a surviving 7
// shows that mxcl1 is not worked out again.
TEST(Headng, LaterPagesOmitHistoryAndKeepMaxima) {
    Bench b;
    b.st.rep.version = "V";
    b.st.rep.npage = 1;
    b.st.sizes.mxcl1 = 7;
    b.st.sizes.maxcht = 2;
    b.st.sizes.nclass = {1, 1, 1};
    headng(b.st.rep, b.st.sizes, b.st.sizes.nclass);
    std::string page = normalize(b.report());
    EXPECT_NE(page.find("<DATE>,             V Page 2\n\n - - "), std::string::npos) << page;
    EXPECT_EQ(page.find("Modifications"), std::string::npos);
    EXPECT_EQ(page.find("Maximum number"), std::string::npos);
    EXPECT_EQ(b.st.sizes.mxcl1, 7);
}

TEST(Headng, DateIsTheStandardTwentyFourCharacterText) {
    Bench b;
    headng(b.st.rep, b.st.sizes, b.st.sizes.nclass);
    std::string page = b.report();
    std::size_t line = page.find(",             ");
    ASSERT_NE(line, std::string::npos);
    // If the date stands on the first line, rfind gives npos and the added 1 wraps it to 0, the
    // start of the text.
    std::size_t start = page.rfind('\n', line) + 1;
    EXPECT_EQ(line - start, 24u);
    EXPECT_EQ(normalize(page.substr(start, 25)), "<DATE>,");
}
