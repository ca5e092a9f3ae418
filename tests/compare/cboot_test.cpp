// PROC TEST C=BOOT: c-hat from the parametric bootstrap of the most general model, at least 1; the
// usual G / df, with a warning, when that model has no usable bootstrap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "script/script.h"
#include "compare_support.h"

namespace {

// Model B, the most general, has G 24 on 16 df: the usual c-hat is 1.5.
const std::vector<Fit> abc = {
    {"A", -100, 3, 10, 0.05, 0, 0},
    {"B", -98, 5, 8, 0.2, 24, 16},
    {"C", -99.5, 4, 9, 0.1, 0, 0},
};

TEST(CBoot, TakesTheBootstrapCHatOfTheMostGeneralModel) {
    struct Case {
        const char* what;
        int count;    // replicates B ran (0: no bootstrap), 2 of them failed
        double mean;  // of its deviances (not a number: every refit failed); the observed one is 30
        double c;     // c of the comparison
    };
    const Case cases[] = {
        {"bootstrap c-hat 30 / 16", 50, 16.0, 1.875},
        {"bootstrap c-hat below 1 is taken as 1, not G / df", 50, 40.0, 1.0},
        {"no bootstrap: G / df", 0, 0.0, 1.5},
        {"every refit failed: G / df", 50, NAN, 1.5},
    };
    for (const Case& c : cases) {
        Bench b("PROC TEST C=BOOT;\nPROC ESTIMATE NAME=NEXT;\n");
        setup(b, abc);
        auto fit = std::make_shared<FitResult>();
        fit->bootstrap.count = c.count;
        fit->bootstrap.failed = std::isnan(c.mean) ? c.count : 2;
        fit->bootstrap.observed = 30.0;
        fit->bootstrap.mean = c.mean;
        fit->bootstrap.chat = 30.0 / c.mean;
        b.st.saved.modsav[2].fit = fit;
        TestResult r = dotest(b.st.rd, b.st.rep, b.st.study, b.st.sizes.npar, b.st.saved);
        const std::string report = b.report();

        EXPECT_DOUBLE_EQ(r.c, c.c) << c.what;
        const bool boot = c.count > 0 && !std::isnan(c.mean);
        EXPECT_EQ(report.find("C=BOOT: the most general model, B, has no parametric bootstrap") == std::string::npos,
                  boot || c.count > 0)
            << c.what;
        // Every refit failed: said so, and what c falls back to.
        EXPECT_EQ(report.find("C=BOOT: every one of the 50 bootstrap refits of the most general model, B, failed, so it "
                              "has no bootstrap c-hat; c is taken as without C (its G / df, at least 1)") != std::string::npos,
                  c.count > 0 && !boot)
            << c.what;
        if (boot) {
            char line[200];
            std::snprintf(line, sizeof line,
                          "  n=50 c=%f\n  c: bootstrap c-hat of B, observed deviance 30.000 / mean %.3f of 48 refits "
                          "= %.3f%s\n",
                          c.c, c.mean, 30.0 / c.mean, 30.0 / c.mean < 1 ? ", taken as 1" : "");
            EXPECT_NE(report.find(line), std::string::npos) << c.what << "\n" << report;
        } else {
            EXPECT_NE(report.find("  n=50 c=1.500000\n  Model   K"), std::string::npos) << c.what << "\n" << report;
        }
        // The criteria use it: QAIC of A is 200 / c + 2 * 3.
        for (const Compared& m : r.models) {
            if (m.name == "A") {
                EXPECT_NEAR(m.qaic, 200.0 / c.c + 6, 1e-9) << c.what;
            }
        }
    }
}

}  // namespace

// With the current defaults c is 1 unless given: C=BOOT without a bootstrap falls back on 1, not on
// G / df (1.5 here), and the warning says so; a SORTBY slip names AICc, the current sort.
TEST(CBoot, WithTheCurrentDefaultsNoBootstrapFallsBackOnOne) {
    Bench b("PROC TEST C=BOOT SORTBY AIK;\nPROC ESTIMATE NAME=NEXT;\n");
    b.st.rep.defaults = Defaults::current;
    setup(b, abc);
    TestResult r = dotest(b.st.rd, b.st.rep, b.st.study, b.st.sizes.npar, b.st.saved);
    const std::string report = b.report();
    EXPECT_DOUBLE_EQ(r.c, 1.0);
    EXPECT_NE(report.find("C=BOOT: the most general model, B, has no parametric bootstrap (BOOTSTRAP=n on its PROC "
                          "ESTIMATE); c is taken as without C (1)"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("the models are sorted by AICc"), std::string::npos) << report;
}

// With the current defaults the summary takes the model table's order: AICc, or QAICc when c is
// given; SORTBY still chooses.
TEST(CBoot, WithTheCurrentDefaultsTheSummarySortsAsTheModelTable) {
    const struct {
        const char* statement;
        const char* sortby;
    } cases[] = {
        {"PROC TEST;", "AICc"},
        {"PROC TEST C=1.5;", "QAICc"},
        {"PROC TEST C=1.5 SORTBY AIC;", "AIC"},
    };
    for (const auto& c : cases) {
        Bench b(std::string(c.statement) + "\nPROC ESTIMATE NAME=NEXT;\n");
        b.st.rep.defaults = Defaults::current;
        setup(b, abc);
        TestResult r = dotest(b.st.rd, b.st.rep, b.st.study, b.st.sizes.npar, b.st.saved);
        EXPECT_EQ(r.sortby, c.sortby) << c.statement;
    }
}
