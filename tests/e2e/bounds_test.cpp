// The bounds of a run: working parameters that enter no cell probability are named and cost
// nothing (the fit and the standard errors of the others are those of the model without them),
// large matrices stay out of the report, and a model that asks for more work than its script
// allows is refused before the work begins.
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace {

const std::string data = "PROC MODEL NYRS=7 DATA=" + std::string(BRANTOLEX_SOURCE_DIR) + "/examples/dipper.csv;\n";

// Survival, capture and sex proportion constant, sexing fixed at 1, with cols working parameters.
std::string constant(int cols, bool design) {
    std::string s = "PROC ESTIMATE NAME=CONST MAXFN=1000000;\nPIM;\nPHI;\n1 1 1 1 1 1;\nPHI;\n1 1 1 1 1 1;\n"
                    "P;\n2 2 2 2 2 2;\nP;\n2 2 2 2 2 2;\nPI;\n3 3 3 3 3 3 3;\nDLTA;\n-1 -1 -1 -1 -1 -1 -1;\n"
                    "DLTA;\n-1 -1 -1 -1 -1 -1 -1;\n";
    if (!design) return s + "DESIGN IDENT ROWS=" + std::to_string(cols) + " COLS=" + std::to_string(cols) + ";\n";
    s += "DESIGN ROWS=3 COLS=" + std::to_string(cols) + ";\n";
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= cols; ++c) s += std::string(c > 1 ? " " : "") + (c == r ? "1" : "0");
        s += ";\n";
    }
    return s + "END DESIGN;\n";
}

// The lines of the report from the first line holding from, as many as count.
std::string lines(const std::string& report, const std::string& from, int count) {
    std::size_t at = report.find(from);
    if (at == std::string::npos) return "";
    std::size_t end = at;
    for (int i = 0; i < count && end != std::string::npos; ++i) end = report.find('\n', end + 1);
    return report.substr(at, end - at);
}

}  // namespace

TEST(Bounds, IdleParametersAreNamedAndLeaveTheFitOfTheOthersAsItIs) {
    for (bool design : {false, true}) {
        const std::string tail = "INIT;\nALL=0.5;\nPROC STOP;\n";
        RunResult lean = runscript(data + constant(3, design) + tail);
        RunResult wide = runscript(data + constant(1200, design) + tail);
        ASSERT_EQ(lean.status, 0) << lean.err;
        ASSERT_EQ(wide.status, 0) << wide.err;
        EXPECT_NE(wide.report.find(" *** WARNING: model CONST: working parameters 4-1200 enter no cell probability"),
                  std::string::npos)
            << design;
        EXPECT_EQ(lean.report.find("enter no cell probability"), std::string::npos);
        // The same minimum, estimates and standard errors for the three that enter.
        EXPECT_EQ(lines(wide.report, "Final function value", 1), lines(lean.report, "Final function value", 1));
        const std::string table = design ? "   1 PHI " : "   1   PHI";
        EXPECT_EQ(lines(wide.report, table, 3), lines(lean.report, table, 3)) << design;
        EXPECT_FALSE(lines(lean.report, table, 3).empty());
        // Their matrix of 1200 rows is not printed: the report stays small.
        EXPECT_NE(wide.report.find("The variance-covariance matrix of the 1200 estimates is not printed"),
                  std::string::npos);
        EXPECT_LT(wide.report.size(), 400000u);
        EXPECT_NE(wide.report.find("Working parameters 4-1200 enter no cell probability"), std::string::npos);
    }
}

TEST(Bounds, AModelBeyondTheWorkItsScriptAllowsIsRefusedBeforeItsFit) {
    // 316 occasions, every PIM position a parameter of its own: 2,208 working parameters whose
    // matrices alone take about 2 * 10^10 operations, from a script of some 10 KB.
    const int T = 316;
    int k = 0;
    auto list = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::to_string(++k);
        return s + ";\n";
    };
    std::string script = "PROC MODEL NYRS=" + std::to_string(T) + ";\nM" + std::string(T - 2, '0') + "M 5;\nF" +
                         std::string(T - 1, '0') + " 3;\nPROC ESTIMATE NAME=HUGE;\nPIM;\n";
    script += "PHI;\n" + list(T - 1) + "PHI;\n" + list(T - 1) + "P;\n" + list(T - 1) + "P;\n" + list(T - 1);
    script += "PI;\n" + list(T) + "DLTA;\n" + list(T) + "DLTA;\n" + list(T);
    script += "DESIGN IDENT ROWS=" + std::to_string(k) + " COLS=" + std::to_string(k) + ";\nPROC STOP;\n";
    RunResult r = runscript(script);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(" *** ERROR: in.inp:4: model HUGE asks for about 2.2e+10 units of work (2208 working "
                         "parameters on "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.report.find("Final function value"), std::string::npos);
}
