// The statement reader: gathering, carry-over, comment removal, delimiters and the end of the script.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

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
    EXPECT_EQ(getcmd(b.st.rd, b.st.rep), 1);  // the end of the script ends the trailing text
    EXPECT_EQ(b.st.rd.lststr, "trailing text without a semicolon");
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(getcmd(b.st.rd, b.st.rep), 0);
        EXPECT_EQ(b.st.rd.cmdeof, 1);
        EXPECT_EQ(b.st.rd.lstwrd, 0);
        EXPECT_EQ(word(b.st.rd, 1), "PROC");
        EXPECT_EQ(word(b.st.rd, 2), "STOP");
        EXPECT_EQ(word(b.st.rd, 3), "");
        EXPECT_EQ(b.st.rd.lststr, "trailing text without a semicolon");  // kept from the last statement read
    }
}

// Every statement of a script as the reader gives it: words, the quoted text, the echo and the line.
struct Read {
    Words words;
    std::string stmt, echo;
    int line;
};

static std::vector<Read> readall(const std::string& script) {
    Bench b(script);
    b.st.rd.name = "s";
    std::vector<Read> all;
    while (getcmd(b.st.rd, b.st.rep)) {
        all.push_back({wordsof(b.st.rd), b.st.rd.stmt, b.st.rd.lststr, b.st.rd.stmtline});
        EXPECT_EQ(b.st.rep.where, "s:" + std::to_string(b.st.rd.stmtline));
    }
    return all;
}

static void expectread(const std::string& script, const std::vector<Read>& expected) {
    const std::vector<Read> got = readall(script);
    ASSERT_EQ(got.size(), expected.size()) << script;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].words, expected[i].words) << script << " #" << i;
        EXPECT_EQ(got[i].stmt, expected[i].stmt) << script << " #" << i;
        EXPECT_EQ(got[i].echo, expected[i].echo) << script << " #" << i;
        EXPECT_EQ(got[i].line, expected[i].line) << script << " #" << i;
    }
}

TEST(Getcmd, ACarriageReturnEndsALineAsALineFeedDoes) {
    // CR alone (old Mac editors), CR LF, LF, and LF then CR (an empty line between).
    expectread("X;\rY;\r\nZ;\n\rW\rV;", {{{"X"}, "X;", "X;", 1},
                                         {{"Y"}, "Y;", "Y;", 2},
                                         {{"Z"}, "Z;", "Z;", 3},
                                         {{"WV"}, "WV;", "WV;", 5}});  // lines are joined without a blank
    // A script of CR line ends reads as the same script with LF.
    const std::string lf = "PROC MODEL NYRS=2;\n/* c */\nM0 1;\n\nPROC ESTIMATE\n NAME=A;\n";
    std::string cr = lf;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    const std::vector<Read> a = readall(lf), b = readall(cr);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(b[i].words, a[i].words);
        EXPECT_EQ(b[i].echo, a[i].echo);
        EXPECT_EQ(b[i].line, a[i].line);
    }
    EXPECT_EQ(b[1].line, 3);
    EXPECT_EQ(b[2].line, 5);
}

TEST(Getcmd, TheEndOfTheScriptEndsTheLastStatement) {
    expectread("INIT;\n ALL=0.9", {{{"INIT"}, "INIT;", "INIT;", 1}, {{"ALL", "=", "0.9"}, "ALL=0.9", " ALL=0.9", 2}});
    expectread("A; B\n\n", {{{"A"}, "A;", "A; B", 1}, {{"B"}, "B", " B", 1}});
    expectread("A;\nB /* open to the end\n", {{{"A"}, "A;", "A;", 1}, {{"B"}, "B ", "B /* open to the end", 2}});
    // Blanks, or one comment, after the last ";" are no statement, closed or not.
    expectread("A; \t\n  \n", {{{"A"}, "A;", "A; \t", 1}});
    expectread("A;\n/* a closing remark */\n", {{{"A"}, "A;", "A;", 1}});
    expectread("A;\n/* left open\n", {{{"A"}, "A;", "A;", 1}});
}

TEST(Getcmd, CommentsAfterTheSemicolonGoWithTheStatementBefore) {
    // The first comment of the text gathered is removed, though it stands after the statement's ";":
    // the next statement's echo no longer holds it, and its own comment is the next one.
    expectread("A /*1*/; B; /*2*/ C /*3*/;\nD;\n", {{{"A"}, "A ;", "A /*1*/; B; /*2*/ C /*3*/;", 1},
                                                  {{"B"}, "B;", " B; /*2*/ C /*3*/;", 1},
                                                  {{"C"}, "C ;", "  C /*3*/;", 1},
                                                  {{"D"}, "D;", "D;", 2}});
    // Removing a comment can join a "/" before it and a "*" after it into a new one, which the
    // next statement meets unclosed.
    Bench b("A; //*c*/* B;\n");
    EXPECT_EQ(getcmd(b.st.rd, b.st.rep), 1);
    EXPECT_TRUE(fails<FatalError>(b, [&] { getcmd(b.st.rd, b.st.rep); }));
    EXPECT_EQ(b.err(), "\n *** ERROR: No closing comment string **/).\n");
}

TEST(Getcmd, AnEchoShowsItsLineUpToTheEighthStatementAfterItsOwn) {
    std::string line;
    for (int i = 1; i <= 12; ++i) line += "S" + std::to_string(i) + "; ";
    const std::vector<Read> got = readall(line + "\nT;\n");
    ASSERT_EQ(got.size(), 13u);
    EXPECT_EQ(got[0].echo, "S1; S2; S3; S4; S5; S6; S7; S8; S9;");
    EXPECT_EQ(got[3].echo, " S4; S5; S6; S7; S8; S9; S10; S11; S12;");
    EXPECT_EQ(got[4].echo, " S5; S6; S7; S8; S9; S10; S11; S12; ");  // the rest of the line
    EXPECT_EQ(got[12].echo, " T;");

    // Thousands of empty statements on one line: each echo is at most nine characters.
    const std::vector<Read> empty = readall(std::string(65000, ';') + "\n");
    ASSERT_EQ(empty.size(), 65000u);
    EXPECT_EQ(empty.front().echo, ";;;;;;;;;");
    EXPECT_EQ(empty.back().echo, ";");
    std::size_t total = 0;
    for (const Read& r : empty) total += r.echo.size();
    EXPECT_EQ(total, 9u * (65000 - 8) + 8 * 9 / 2);
}

TEST(Getcmd, LargeScriptsOfAnyShapeAreRead) {
    // About 10 MB each: the reader keeps no copy per statement of the rest of a line or of the
    // gathered text (the old reader took minutes over these).
    {
        std::string script;
        for (int i = 0; i < 1400000; ++i) script += "M0 1; ";
        Bench b(script + "\nZ;\n");
        long statements = 0;
        while (getcmd(b.st.rd, b.st.rep)) {
            ++statements;
            ASSERT_LE(b.st.rd.lststr.size(), 9u * 6);
        }
        EXPECT_EQ(statements, 1400001);
        EXPECT_EQ(b.st.rd.stmtline, 2);
    }
    {
        std::string script = "X";
        for (int i = 0; i < 5000000; ++i) script += "\n ";
        Bench b(script + "Y;\nZ;\n");
        EXPECT_EQ(getcmd(b.st.rd, b.st.rep), 1);
        EXPECT_EQ(b.st.rd.lstwrd, 2);
        EXPECT_EQ(word(b.st.rd, 2), "Y");
        EXPECT_EQ(getcmd(b.st.rd, b.st.rep), 1);
        EXPECT_EQ(b.st.rd.stmtline, 5000002);
    }
    {
        std::string script;
        for (int i = 0; i < 1000000; ++i) script += "A /*c*/; ";
        for (int i = 0; i < 300000; ++i) script += "/*c*/";
        Bench b(script + ";\n");
        long statements = 0;
        std::size_t last = 0;
        while (getcmd(b.st.rd, b.st.rep)) {
            ++statements;
            last = word(b.st.rd, 1).size();
        }
        EXPECT_EQ(statements, 1000001);
        EXPECT_EQ(last, 5u * (300000 - 1));  // the last statement's comment went; the others are its word
    }
}

TEST(Getcmd, AScriptThatCannotBeReadAgainStopsThePreScan) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const char script[] = "PROC MODEL NYRS=2;\n";
    ASSERT_EQ(write(ends[1], script, sizeof script - 1), static_cast<ssize_t>(sizeof script - 1));
    close(ends[1]);
    Bench b;
    std::fclose(b.st.rd.F);
    b.st.rd.F = fdopen(ends[0], "r");
    EXPECT_TRUE(fails<InternalError>(b, [&] { getmax(b.st.rd, b.st.rep, b.st.sizes); }));
    EXPECT_EQ(b.err(), "\n *** INTERNAL ERROR in getmax: the script cannot be read a second time\n");
}

TEST(Getcmd, UnclosedCommentIsFatal) {
    Bench b("/* open;\nstill open */ X;\n");
    EXPECT_TRUE(fails<FatalError>(b, [&] { getcmd(b.st.rd, b.st.rep); }));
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
