// PROC TEST on fitted-model tables filled by hand: the criteria, c-hat, the sort, the summary and
// the likelihood-ratio tests, against values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>

#include "script/script.h"
#include "compare_support.h"

namespace {

// The hand-worked set: n = 30 + 20 = 50, the most general model B (K 5) has G 24 on 16 df, so
// c-hat is 1.5. AIC = -2 logL + 2K; AICc adds 2K(K+1)/(n-K-1); QAIC = -2 logL / 1.5 + 2K.
const std::vector<Fit> abc = {
    {"A", -100, 3, 10, 0.05, 0, 0},
    {"B", -98, 5, 8, 0.2, 24, 16},
    {"C", -99.5, 4, 9, 0.1, 0, 0},
};

}  // namespace

// Compares the whole report as one string, so a changed blank or digit in any table fails it. The
// submodel table follows QAICc (139.86, 141.56, 142.03, so models 1, 3, 2), while the closing
// model table follows AICc (206.52, 207.36, 207.89, so A, B, C).
TEST(Dotest, HandWorkedReport) {
    Bench b("PROC TEST;\nPROC ESTIMATE NAME=NEXT;\n");
    setup(b, abc);
    // setup has already read the PROC TEST statement, so dotest starts from its words and then
    // reads one statement further, which is why the script holds a second one.
    dotest(b.st.rd, b.st.rep, b.st.study, b.st.sizes.npar, b.st.saved);
    const std::string expected =
        "\n"
        "  Note: AICc adds a small-sample correction to AIC; QAIC and QAICc also divide\n"
        "  -2 log-likelihood by the overdispersion factor c. Modified criteria as in\n"
        "  Burnham and Anderson (1998), Model Selection and Inference.\n"
        "\n  Most General Model:B\n"
        "  n=50 c=1.500000\n"
        "  Model   K    AIC         AICc         QAIC         QAICc\n"
        // 206 + 24/46, 200/1.5 + 6 = 139.333333, + 24/46
        "   1       3   206.000000   206.521739   139.333333   139.855072\n"
        // 206 + 60/44, 196/1.5 + 10, + 60/44
        "   2       5   206.000000   207.363636   140.666667   142.030303\n"
        // 207 + 40/45, 199/1.5 + 8, + 40/45
        "   3       4   207.000000   207.888889   140.666667   141.555556\n"
        "\n               Log-\n"
        "  Submodel  likelihood    NDF    AIC       G-O-F    AICC      QAIC      QAICC\n"
        " ---------  ----------    --- ---------    ------  -------   -------   -------\n"
        "1 A           -100.0000    10   206.00000 0.0500  206.5217  139.3333  139.8551\n"
        "3 C            -99.5000     9   207.00000 0.1000  207.8889  140.6667  141.5556\n"
        "2 B            -98.0000     8   206.00000 0.2000  207.3636  140.6667  142.0303\n"
        "\nLikelihood Ratio Tests Between Models\n"
        " General              Reduced                           Degrees   Pr(Larger\n"
        " Submodel             Submodel              Chi-square  Freedom  Chi-square)\n"
        "----------           ----------             ----------  -------  -----------\n"
        // 2(100 - 99.5) on 1 df: erfc(sqrt(1/2)) = 0.31731
        "          C                     A                 1.000      1       0.3173\n"
        // 2(100 - 98) on 2 df: exp(-2) = 0.13534
        "          B                     A                 4.000      2       0.1353\n"
        // 2(99.5 - 98) on 1 df: erfc(sqrt(3/2)) = 0.08326
        "          B                     C                 3.000      1       0.0833\n"
        "\n  Model table: best first by AICc; Akaike weights and evidence ratios against the best\n"
        "  Model           K Estimable          AICc   Delta AICc    Weight   Evidence\n"
        "  ---------- ------ ---------  ------------  -----------  --------  ---------\n"
        // Deltas 0, 60/44 - 24/46 = 0.841897, 40/45 + 1 - 24/46 = 1.367150; weights exp(-delta/2)
        // = 1, 0.656429, 0.504804 over their sum 2.161233; evidence ratios 1/weight ratios.
        "  A               3         3    206.521739     0.000000  0.462699          1\n"
        "  B               5         5    207.363636     0.841897  0.303727       1.52\n"
        "  C               4         4    207.888889     1.367150  0.233575       1.98\n"
        "  Number of models: 3\n"
        " *** WARNING: Sequence of models reinitialized to zero.\n";
    EXPECT_EQ(b.report(), expected);
    // The count goes back to 0 but the entries stay in modsav, which lets the checks below look at
    // the sorted table.
    EXPECT_EQ(b.st.saved.modnum, 0);
    EXPECT_EQ(word(b.st.rd, 2), "ESTIMATE");  // the next statement waits for the driver
    // The table is left in sorted order.
    EXPECT_EQ(b.st.saved.modsav[2].modnam, "C");
    // Model numbers start at 1. Besides the name, K and G are checked in the sorted slots, because
    // a swap has to move a model's whole record: K 4 belongs to C and G 24 to B.
    EXPECT_EQ(b.st.saved.modsav[2].nestsv, 4);
    EXPECT_EQ(b.st.saved.modsav[3].gofg, 24);
}

// Each statement is run on the same three models and only the order of the summary is compared. A
// missing or unknown key falls back to QAICc, and the key word and its value are read without
// regard to case.
TEST(Dotest, SortKeys) {
    const struct {
        const char* statement;
        std::vector<int> order;
    } cases[] = {
        {"PROC TEST;", {1, 3, 2}},                 // QAICc
        {"PROC TEST SORTBY AIC;", {1, 2, 3}},      // 206, 206, 207: of equals the first stays
        {"PROC TEST sortby aicc;", {1, 2, 3}},     // 206.52, 207.36, 207.89
        {"PROC TEST SORTBY QAICC;", {1, 3, 2}},
        {"PROC TEST SORTBY=AIC;", {1, 3, 2}},      // "=" is the word after SORTBY
        {"PROC TEST SORTBY;", {1, 3, 2}},
        {"PROC TEST SORTBY BIC;", {1, 3, 2}},
    };
    // Every case needs its own bench: dotest leaves the table sorted and the model count at 0, so
    // a second run on the same bench would find too few models.
    for (const auto& c : cases) {
        Bench b(std::string(c.statement) + "\n");
        setup(b, abc);
        dotest(b.st.rd, b.st.rep, b.st.study, b.st.sizes.npar, b.st.saved);
        EXPECT_EQ(summaryorder(b.report()), c.order) << c.statement;
    }
}

// Pins how ties come out. X and Y are equal, yet Y ends up before X, because swapping Z to the
// front drops X into slot 3. A stable sort would give 3, 1, 2 and change the report.
TEST(Dotest, SelectionSortSwapRule) {
    // QAICc 10 + d, 10 + d, 5 + d (equal K, c-hat 1): the first pass swaps 1 and 3, the second
    // finds nothing smaller than the model now second, so the summary reads 3, 2, 1.
    Bench b("PROC TEST;\n");
    // With one parameter the correction d is 2*1*2 / (50-1-1) = 0.083. X and Y have 8 + 2 = 10
    // before it, Z has 3 + 2 = 5.
    setup(b, {{"X", -4, 1, 0, 0, 0, 0}, {"Y", -4, 1, 0, 0, 0, 0}, {"Z", -1.5, 1, 0, 0, 0, 0}});
    dotest(b.st.rd, b.st.rep, b.st.study, b.st.sizes.npar, b.st.saved);
    EXPECT_EQ(summaryorder(b.report()), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(b.st.saved.modsav[1].modnam, "Z");
    EXPECT_EQ(b.st.saved.modsav[3].modnam, "X");
}

// The order of choice for c-hat: C=2 and C=1.25 win over the table, while C=0.5 is passed over and
// G over its degrees of freedom is used. That ratio is raised to 1 when it is smaller: 30/20 gives
// 1.5, but 10/20 = 0.5 gives 1. Blanks around the "=" make no difference.
TEST(Dotest, ChatFromTheOptionOrTheMostGeneralModel) {
    const struct {
        const char* statement;
        double g;
        int gdf;
        const char* line;
    } cases[] = {
        {"PROC TEST;", 30, 20, "  n=50 c=1.500000\n"},
        {"PROC TEST C=0.5;", 30, 20, "  n=50 c=1.500000\n"},
        {"PROC TEST C = 0.5;", 10, 20, "  n=50 c=1.000000\n"},
        {"PROC TEST C=2;", 30, 20, "  n=50 c=2.000000\n"},
        {"PROC TEST C=2;", 10, 20, "  n=50 c=2.000000\n"},
        {"PROC TEST c=1.25;", 30, 20, "  n=50 c=1.250000\n"},
        {"PROC TEST;", 30, 0, "  n=50 c=1.000000\n"},  // no goodness-of-fit test: c-hat 1
    };
    for (const auto& c : cases) {
        Bench b(std::string(c.statement) + "\n");
        // BIG has the larger K (6 against 2), so c-hat comes from its G and degrees of freedom;
        // the zeros of SMALL play no part.
        setup(b, {{"SMALL", -60, 2, 12, 0, 0, 0}, {"BIG", -50, 6, 8, 0.1, c.g, c.gdf}});
        dotest(b.st.rd, b.st.rep, b.st.study, b.st.sizes.npar, b.st.saved);
        EXPECT_NE(b.report().find(c.line), std::string::npos) << c.statement << "\n" << b.report();
    }
}

// With no degrees of freedom for the goodness-of-fit test c-hat is 1, so dividing by it changes
// nothing and the two Q columns must repeat AIC and AICc digit for digit.
TEST(Dotest, QaicEqualsAicWhenChatIsOne) {
    Bench b("PROC TEST;\n");
    setup(b, {{"SMALL", -60, 2, 12, 0, 0, 0}, {"BIG", -50, 6, 8, 0.1, 0, 0}});
    dotest(b.st.rd, b.st.rep, b.st.study, b.st.sizes.npar, b.st.saved);
    // 120 + 4 = 124 and + 12/47; 100 + 12 = 112 and + 84/43.
    EXPECT_NE(b.report().find("   1       2   124.000000   124.255319   124.000000   124.255319\n"), std::string::npos);
    EXPECT_NE(b.report().find("   2       6   112.000000   113.953488   112.000000   113.953488\n"), std::string::npos);
}

// TWO and THREE tie at K 6 and the earlier one is taken. The c-hat line shows that G is read from
// that same model: THREE would have given 40/8 = 5 in place of 1.
TEST(Dotest, MostGeneralModelIsTheFirstOfTheLargestK) {
    Bench b("PROC TEST;\n");
    setup(b, {{"ONE", -60, 2, 12, 0, 0, 0}, {"TWO", -50, 6, 8, 0, 0, 0}, {"THREE", -55, 6, 8, 0, 40, 8}});
    dotest(b.st.rd, b.st.rep, b.st.study, b.st.sizes.npar, b.st.saved);
    EXPECT_NE(b.report().find("\n  Most General Model:TWO\n  n=50 c=1.000000\n"), std::string::npos) << b.report();
}

// The model with the smaller ndfsav is taken as the general one, and the difference is the degrees
// of freedom, here 10 - 0 = 10. SORTBY AIC keeps the order P, Q, R (104, 106, 108).
TEST(Dotest, LikelihoodRatioEdgeCases) {
    Bench b("PROC TEST SORTBY AIC;\n");
    // P has a goodness-of-fit test (ndfsav 10); Q and R were fitted with design matrices (ndfsav 0).
    setup(b, {{"P", -50, 2, 10, 0.5, 5, 10}, {"Q", -49, 4, 0, 0, 0, 0}, {"R", -51, 3, 0, 0, 0, 0}});
    dotest(b.st.rd, b.st.rep, b.st.study, b.st.sizes.npar, b.st.saved);
    const std::string r = b.report();
    // Cuts out the likelihood-ratio section alone, so that the line count below is not disturbed
    // by other tables. The cut ends before the blank line that precedes the model table, so that
    // line is not counted.
    const std::string lr = r.substr(r.find("Likelihood Ratio"), r.find("\n  Model table") - r.find("Likelihood Ratio"));
    // The model without the test is the general one: 2(50 - 49) on 10 df, P = 0.99634.
    EXPECT_NE(lr.find("          Q                     P                 2.000     10       0.9963\n"),
              std::string::npos) << lr;
    // A reduced model with the higher log-likelihood: reported as 0 with probability 1.
    EXPECT_NE(lr.find("          R                     P                 0.000     10       1.0000\n"),
              std::string::npos) << lr;
    // Q and R share ndfsav 0: no row. Header (4 lines) + 2 rows.
    EXPECT_EQ(std::count(lr.begin(), lr.end(), '\n'), 6) << lr;
}

// A name of 14 letters is printed in full and pushes the rest of its row to the right; the columns
// after it keep their own widths and the two blanks before the log-likelihood remain.
TEST(Dotest, LongNameWidensItsRow) {
    Bench b("PROC TEST;\n");
    setup(b, {{"VERYLONGNAME12", -100, 3, 10, 0.05, 0, 0}, {"B", -98, 5, 8, 0.2, 0, 0}});
    dotest(b.st.rd, b.st.rep, b.st.study, b.st.sizes.npar, b.st.saved);
    EXPECT_NE(b.report().find("\n1 VERYLONGNAME12  -100.0000    10   206.00000 0.0500"), std::string::npos) << b.report();
}

TEST(Dotest, SmallSampleTermIsNotGuarded) {
    Bench b("PROC TEST;\n");
    // AIC for B is still finite, 18 + 98 = 116, but its correction is 2*49*50 / 0, which
    // floating-point division turns into the inf expected below.
    setup(b, {{"A", -10, 1, 2, 0, 0, 0}, {"B", -9, 49, 1, 0, 0, 0}});  // n - K - 1 = 0 for B
    dotest(b.st.rd, b.st.rep, b.st.study, b.st.sizes.npar, b.st.saved);
    EXPECT_NE(b.report().find("   2      49   116.000000          inf"), std::string::npos) << b.report();
}

// With no model or just one, the two warnings are the entire report: no heading or table is
// printed before the count is checked. The sequence is reset all the same.
TEST(Dotest, FewerThanTwoModels) {
    for (int models : {0, 1}) {
        Bench b("PROC TEST SORTBY AIC;\nPROC STOP;\n");
        setup(b, std::vector<Fit>(abc.begin(), abc.begin() + models));
        dotest(b.st.rd, b.st.rep, b.st.study, b.st.sizes.npar, b.st.saved);
        EXPECT_EQ(b.report(),
                  " *** WARNING: Not enough PROC ESTIMATE statements to generate models for testing.\n"
                  " *** WARNING: Sequence of models reinitialized to zero.\n");
        EXPECT_EQ(b.st.saved.modnum, 0);
        // The next statement is read on this short path too, since the driver expects to find it
        // waiting after dotest returns.
        EXPECT_EQ(word(b.st.rd, 2), "STOP");
    }
}

// The statements cover a missing "=" and name, a missing name, another option placed first
// (SORTBY, then C), and a name without "=". They all end in the same fatal message.
TEST(Dotest, AicsaveMustComeFirstWithAFileName) {
    for (const char* statement : {"PROC TEST AICSAVE;", "PROC TEST AICSAVE =;", "PROC TEST SORTBY AIC AICSAVE=f;",
                                  "PROC TEST C=2 AICSAVE=f;", "PROC TEST AICSAVE f;"}) {
        Bench b(std::string(statement) + "\n");
        // The table is filled with three models, so the failure can come only from the statement
        // and not from a shortage of models.
        setup(b, abc);
        EXPECT_TRUE(fails<FatalError>(b, [&] { dotest(b.st.rd, b.st.rep, b.st.study, b.st.sizes.npar, b.st.saved); })) << statement;
        EXPECT_NE(b.report().find("AICSAVE must follow PROC TEST directly"), std::string::npos) << statement;
    }
}

// Goes through the whole program with no model estimated. Status 0 shows that too few models is a
// warning and not a failure, and the script runs on.
TEST(Dotest, RunFromTheScript) {
    RunResult r = runscript("PROC TEST SORTBY AIC;\nPROC TEST;\nPROC STOP;\n");
    EXPECT_EQ(r.status, 0);
    const std::string warnings =
        " *** WARNING: Not enough PROC ESTIMATE statements to generate models for testing.\n"
        " *** WARNING: Sequence of models reinitialized to zero.\n";
    const std::string report = normalize(r.report);
    const std::size_t first = report.find(warnings);
    ASSERT_NE(first, std::string::npos) << report;
    // Searching from one past the first match demands a second pair of warnings, which proves that
    // the second PROC TEST, read ahead by the first, was run as well.
    EXPECT_NE(report.find(warnings, first + 1), std::string::npos) << report;
}
