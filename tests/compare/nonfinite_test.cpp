// PROC TEST and models whose log-likelihood is not a finite number (fits that ran away): they are
// left out of every table and of the AIC file, each named in a warning, and the others keep their
// numbers in estimation order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "script/script.h"
#include "compare_support.h"

namespace fs = std::filesystem;

TEST(NonFinite, ModelsThatRanAwayAreLeftOutNamed) {
    char folder[] = "/tmp/brantolex-nonfinite-XXXXXX";
    const fs::path dir = mkdtemp(folder);
    const std::string aic = (dir / "aic.txt").string();

    Bench b("PROC TEST AICSAVE=" + aic + ";\n");
    setup(b, {{"A", -100, 3, 10, 0.05, 0, 0},
              {"UP", INFINITY, 4, 9, 0.1, 0, 0},
              {"C", -99.5, 4, 9, 0.1, 0, 0},
              {"NOTNUM", NAN, 2, 11, 0, 0, 0}});
    const TestResult result = dotest(b.st.rd, b.st.rep, b.st.study, b.st.sizes.npar, b.st.saved);
    const std::string r = b.report();

    for (const char* line : {" *** WARNING: PROC TEST leaves out model UP: its log-likelihood is inf, not a finite number "
                             "(the fit ran away).\n",
                             " *** WARNING: PROC TEST leaves out model NOTNUM: its log-likelihood is nan, not a finite "
                             "number (the fit ran away).\n"})
        EXPECT_NE(r.find(line), std::string::npos) << line << "\n" << r;
    // A (AIC 206) before C (207), with their numbers in estimation order.
    EXPECT_EQ(summaryorder(r), (std::vector<int>{1, 3}));
    ASSERT_EQ(result.models.size(), 2u);
    EXPECT_EQ(result.models[0].name, "A");
    EXPECT_EQ(result.models[1].name, "C");
    EXPECT_EQ(result.table.size(), 2u);
    EXPECT_EQ(result.mostgeneral, "C");
    const std::string tables = r.substr(r.find("Note: AICc"));
    for (const char* shown : {" inf", "-inf", " nan", "-nan", "UP", "NOTNUM"})
        EXPECT_EQ(tables.find(shown), std::string::npos) << shown << "\n" << r;

    std::ifstream in(aic);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "A 206 -100 10 3 0.050000000000000003 0 0\nC 207 -99.5 9 4 0.10000000000000001 0 0\n");
    EXPECT_EQ(b.st.saved.modnum, 0);
    fs::remove_all(dir);
}

TEST(NonFinite, OneModelLeftIsTooFew) {
    Bench b("PROC TEST;\n");
    setup(b, {{"A", -100, 3, 10, 0.05, 0, 0}, {"UP", -INFINITY, 4, 9, 0.1, 0, 0}});
    const TestResult result = dotest(b.st.rd, b.st.rep, b.st.study, b.st.sizes.npar, b.st.saved);
    const std::string r = b.report();
    EXPECT_NE(r.find("leaves out model UP: its log-likelihood is -inf"), std::string::npos) << r;
    EXPECT_NE(r.find("Not enough PROC ESTIMATE statements"), std::string::npos) << r;
    EXPECT_TRUE(result.models.empty());
    EXPECT_EQ(b.st.saved.modnum, 0);
}
