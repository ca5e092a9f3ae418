// Profile-likelihood limits of the sex proportion and the sexing probability for sex recorded per
// animal, against a study whose profiles have a closed form; and the fits that keep the Wald limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/support.h"

namespace fs = std::filesystem;

namespace {

struct DataFile {
    fs::path dir, path;
    DataFile(const std::string& name, const std::string& text) {
        std::string made = (fs::temp_directory_path() / "profileXXXXXX").string();
        dir = mkdtemp(made.data());
        path = dir / name;
        std::ofstream(path) << text;
    }
    ~DataFile() { fs::remove_all(dir); }
};

// The likelihood-ratio limits of a binomial proportion, k successes in n: where
// k ln(q) + (n - k) ln(1 - q) lies 1.92 (3.8415 / 2) below its maximum at k / n, by bisection.
std::pair<double, double> binomiallimits(double k, double n) {
    const double hat = k / n, cut = 1.959963984540054 * 1.959963984540054 / 2.0;
    auto ll = [&](double q) { return k * std::log(q) + (n - k) * std::log(1.0 - q); };
    auto solve = [&](double inside, double outside) {
        for (int i = 0; i < 200; ++i) {
            const double mid = (inside + outside) / 2.0;
            (ll(hat) - ll(mid) < cut ? inside : outside) = mid;
        }
        return inside;
    };
    return {solve(hat, 0.0), solve(hat, 1.0)};
}

const Estimate& named(const FitResult& fit, const std::string& label) {
    for (const Estimate& e : fit.estimates)
        if (e.label.rfind(label, 0) == 0) return e;
    static const Estimate none;
    ADD_FAILURE() << "no parameter " << label;
    return none;
}

}  // namespace

// Every animal first caught at the last occasion: a record is sexed male (pi delta), sexed female
// ((1 - pi) delta) or never sexed (1 - delta). The likelihood factors into two binomials, so the
// profile of pi is that of 30 males among 50 sexed animals and the profile of delta that of 50
// sexed among 120, whatever the other parameter.
TEST(ProfileLimits, SexProportionAndSexingHaveTheBinomialLikelihoodRatioLimits) {
    DataFile data("last.csv", "ch,sex,freq\n01,Male,30\n01,Female,20\n01,,70\n");
    RunState st;
    const std::vector<FitResult> fits = fitall(
        st, "PROC TITLE 'profile';\nPROC MODEL NYRS=2 DATA=" + data.path.string() +
                ";\nPROC ESTIMATE NAME=A;\nMODEL PHI(.) P(.) PI(.) DLTA(.);\nPROC STOP;\n");
    ASSERT_EQ(fits.size(), 1u);
    struct Case {
        const char* label;
        double k, n;
    };
    for (const Case& c : {Case{"PI", 30, 50}, Case{"DLTA", 50, 120}}) {
        SCOPED_TRACE(c.label);
        const Estimate& e = named(fits[0], c.label);
        const auto [lower, upper] = binomiallimits(c.k, c.n);
        EXPECT_NEAR(e.estimate, c.k / c.n, 1e-7);
        EXPECT_TRUE(e.profile);
        EXPECT_NEAR(e.lower, lower, 2e-6);
        EXPECT_NEAR(e.upper, upper, 2e-6);
        // Not the Wald limits: the binomial's are asymmetric about the estimate.
        EXPECT_GT(std::fabs((e.upper - e.estimate) - (e.estimate - e.lower)), 1e-3);
    }
}

// Per-capture letters, per-animal data with every animal sexed, the classic defaults and survival
// keep estimate -+ 1.96 SE.
TEST(ProfileLimits, OtherFitsKeepTheWaldLimits) {
    const std::string animals = "ch,sex\n1100,Male\n1100,\n1010,Female\n0110,\n0101,Male\n0011,Female\n1000,\n"
                                "0100,Male\n0010,\n1111,Female\n1001,\n0110,Male\n1110,\n1011,Male\n";
    DataFile binary("animals.csv", animals);
    DataFile sexed("sexed.csv", "ch,sex\n1100,Male\n1010,Female\n0110,Female\n0101,Male\n1111,Female\n1011,Male\n"
                                "0011,Male\n1000,Female\n");
    DataFile letters("letters.csv", "ch\nMU00\nUU00\n0FF0\n0U0U\nM000\nMMU0\nUF0F\n0UUU\nFF00\n");
    struct Case {
        std::string head, path;
        bool profiled;  // pi and delta get profile limits
    };
    const Case cases[] = {
        {"", binary.path.string(), true},
        {"", letters.path.string(), false},
        {"", sexed.path.string(), false},  // every animal sexed: pi is a plain proportion
        {"PROC DEFAULTS CLASSIC;\n", binary.path.string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head + c.path);
        RunState st;
        const std::vector<FitResult> fits =
            fitall(st, c.head + "PROC TITLE 'wald';\nPROC MODEL NYRS=4 DATA=" + c.path +
                           ";\nPROC ESTIMATE NAME=A;\nMODEL PHI(.) P(.) PI(.) DLTA(.);\nPROC STOP;\n");
        ASSERT_EQ(fits.size(), 1u);
        int profiled = 0;
        for (const Estimate& e : fits[0].estimates) {
            SCOPED_TRACE(e.label);
            const bool sexing = e.label.rfind("PI", 0) == 0 || e.label.rfind("DLTA", 0) == 0;
            EXPECT_EQ(e.profile, c.profiled && sexing && e.flag.empty());
            profiled += e.profile;
            if (!e.profile && e.flag.empty()) {
                EXPECT_DOUBLE_EQ(e.lower, e.estimate - 1.96 * e.se);
                EXPECT_DOUBLE_EQ(e.upper, e.estimate + 1.96 * e.se);
            }
        }
        EXPECT_EQ(profiled, c.profiled ? 2 : 0);
    }
}
