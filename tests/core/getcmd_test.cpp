// The statement reader: gathering, carry-over, comment removal, delimiters and the end of the script.
#include <gtest/gtest.h>

#include "support/support.h"

using Words = std::vector<std::string>;

static Words wordsof(const Reader& rd) {
    Words w;
    for (int i = 1; i <= rd.lstwrd; ++i) w.push_back(word(rd, i));
    return w;
}

struct SplitCase {
    const char* script;
    Words words;
};

TEST(Getcmd, SplitsStatementsIntoWords) {
    const SplitCase cases[] = {
        {"PROC MODEL NPAR=5\nNYRS=4;\n", {"PROC", "MODEL", "NPAR", "=", "5NYRS", "=", "4"}},
        {"PROC MODEL NPAR=5\n NYRS=4;\n", {"PROC", "MODEL", "NPAR", "=", "5", "NYRS", "=", "4"}},
        {"X=1 /* c */ Y=2;\n", {"X", "=", "1", "Y", "=", "2"}},
        {"X /* a */ Y /* b */;\n", {"X", "Y", "/*", "b", "*/"}},
        {"/* a; */ X;\n", {"X"}},
        {"/*/ X;\n", {"X"}},
        {"A<=B:C;\n", {"A", "<", "=", "B", ":", "C"}},
        {"S(1,2)='a b';\n", {"S(1,2)", "=", "'a", "b'"}},
        {"A\tB C;\n", {"A", "B", "C"}},  // a tab separates words as a blank does
        {"\xEF\xBB\xBFPROC MODEL;\n", {"PROC", "MODEL"}},  // a byte-order mark is skipped
        {";\n", {}},
        {"LAST LINE;", {"LAST", "LINE"}},
        {"CRLF ENDS;\r\n", {"CRLF", "ENDS"}},
    };
    for (const SplitCase& c : cases) {
        Bench b(c.script);
        EXPECT_EQ(getcmd(b.st.rd, b.st.rep), 1) << c.script;
        EXPECT_EQ(wordsof(b.st.rd), c.words) << c.script;
        EXPECT_EQ(word(b.st.rd, b.st.rd.lstwrd + 1), "") << c.script;
    }
}

TEST(Getcmd, RawTextKeepsTheComment) {
    Bench b("X=1 /* c */ Y=2;\n");
    getcmd(b.st.rd, b.st.rep);
    EXPECT_EQ(b.st.rd.lststr, "X=1 /* c */ Y=2;");
}

TEST(Getcmd, CarriesOverTextAfterTheSemicolon) {
    Bench b("A; B;\nC;\n");
    EXPECT_EQ(getcmd(b.st.rd, b.st.rep), 1);
    EXPECT_EQ(wordsof(b.st.rd), Words{"A"});
    EXPECT_EQ(b.st.rd.lststr, "A; B;");
    EXPECT_EQ(getcmd(b.st.rd, b.st.rep), 1);
    EXPECT_EQ(wordsof(b.st.rd), Words{"B"});
    EXPECT_EQ(b.st.rd.lststr, " B;");
    EXPECT_EQ(getcmd(b.st.rd, b.st.rep), 1);
    EXPECT_EQ(wordsof(b.st.rd), Words{"C"});
}

TEST(Getcmd, TextAfterAnEmptiedCommentJoinsTheNextStatement) {
    // The only ";" was inside the comment: the words before the last delimiter are dropped with
    // it, and the text after it is carried over into the next statement.
    Bench b("P /* ; */ X\nY;\n");
    EXPECT_EQ(getcmd(b.st.rd, b.st.rep), 1);
    EXPECT_EQ(wordsof(b.st.rd), Words{"P"});
    EXPECT_EQ(getcmd(b.st.rd, b.st.rep), 1);
    EXPECT_EQ(wordsof(b.st.rd), Words{"XY"});
}

TEST(Getcmd, EndOfScriptSuppliesProcStop) {
    Bench b("A;\ntrailing text without a semicolon\n");
    EXPECT_EQ(getcmd(b.st.rd, b.st.rep), 1);
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(getcmd(b.st.rd, b.st.rep), 0);
        EXPECT_EQ(b.st.rd.cmdeof, 1);
        EXPECT_EQ(b.st.rd.lstwrd, 0);
        EXPECT_EQ(word(b.st.rd, 1), "PROC");
        EXPECT_EQ(word(b.st.rd, 2), "STOP");
        EXPECT_EQ(word(b.st.rd, 3), "");
        EXPECT_EQ(b.st.rd.lststr, "A;");  // kept from the last statement read
    }
}

TEST(Getcmd, UnclosedCommentIsFatal) {
    Bench b("/* open;\nstill open */ X;\n");
    EXPECT_THROW(getcmd(b.st.rd, b.st.rep), FatalError);
    EXPECT_EQ(b.report(), "\n *** ERROR: No closing comment string **/).\n");
    EXPECT_EQ(b.err(), "\n *** ERROR: No closing comment string **/).\n");
}

TEST(Getcmd, NoLimitOnStatementWordOrWordCount) {
    std::string longword(5000, 'W');
    std::string script;
    for (int i = 0; i < 400; ++i) script += "w" + std::to_string(i) + " ";
    script += longword + ";\n";
    Bench b(script);
    EXPECT_EQ(getcmd(b.st.rd, b.st.rep), 1);
    EXPECT_EQ(b.st.rd.lstwrd, 401);
    EXPECT_EQ(word(b.st.rd, 400), "w399");
    EXPECT_EQ(word(b.st.rd, 401), longword);
    EXPECT_EQ(word(b.st.rd, 402), "");
}
