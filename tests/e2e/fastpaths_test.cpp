// The fast paths of a fit against the default one: the exact gradient (GRADIENT=EXACT) reaches the
// fit of difference gradients on every example and on generated studies, and differences spread
// over two threads give the digits of one.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/evaluator.h"
#include "study.h"
#include "support/support.h"

namespace {

std::string example(const std::string& folder, const std::string& name) {
    std::ifstream in(std::string(BRANTOLEX_SOURCE_DIR) + "/" + folder + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string script = text.str();
    // Data files beside the example, named from anywhere.
    for (const std::string option : {"DATA=", "OCCASIONS="})
        for (std::size_t at = 0; (at = script.find(option, at)) != std::string::npos; at += option.size())
            if (script[at + option.size()] != '/')
                script.insert(at + option.size(), std::string(BRANTOLEX_SOURCE_DIR) + "/examples/");
    return script;
}

// The script with an option added to every PROC ESTIMATE statement.
std::string withoption(std::string script, const std::string& option) {
    for (std::size_t at = 0; (at = script.find("PROC ESTIMATE", at)) != std::string::npos; ++at)
        script.insert(script.find(';', at), " " + option);
    return script;
}

// The identity design of a generated script written out as a design matrix.
std::string written(std::string script) {
    const std::size_t at = script.find("DESIGN IDENT ROWS=");
    const std::size_t end = script.find(";\n", at) + 2;
    const int n = std::stoi(script.substr(script.find("COLS=", at) + 5));
    std::string matrix = "DESIGN ROWS=" + std::to_string(n) + " COLS=" + std::to_string(n) + ";\n";
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) matrix += std::string(j > 1 ? " " : "") + (i == j ? "1" : "0");
        matrix += ";\n";
    }
    return script.replace(at, end - at, matrix + "END DESIGN;\n");
}

// What a fit estimates: the real parameters, through the design when there is one.
const std::vector<Estimate>& reals(const FitResult& f) { return f.reals.empty() ? f.estimates : f.reals; }

// Returns the models compared.
std::size_t samefits(const std::string& name, const std::string& script) {
    RunState a, b;
    const std::vector<FitResult> diff = fitall(a, script), exact = fitall(b, withoption(script, "GRADIENT=EXACT"));
    EXPECT_EQ(diff.size(), exact.size()) << name;
    EXPECT_FALSE(diff.empty()) << name;
    if (diff.size() != exact.size()) return 0;
    for (std::size_t m = 0; m < diff.size(); ++m) {
        const FitResult &d = diff[m], &e = exact[m];
        const std::string what = name + " model " + d.modnam;
        EXPECT_NEAR(e.fval, d.fval, 1e-8 * std::fabs(d.fval)) << what;
        // Where the data fix only a combination of parameters, the estimates of its parts depend
        // on the path: only the function value is the fit's own.
        if (d.identifiability.estimable < d.nest) continue;
        EXPECT_EQ(reals(e).size(), reals(d).size()) << what;
        if (reals(e).size() != reals(d).size()) continue;
        for (std::size_t i = 0; i < reals(d).size(); ++i)
            EXPECT_NEAR(reals(e)[i].estimate, reals(d)[i].estimate, 1e-5) << what << " " << reals(d)[i].label;
    }
    return diff.size();
}

StudyPlan generated(int occasions, int releases, std::uint64_t seed, bool covariate) {
    StudyPlan plan = defaultplan(occasions);
    plan.releases = releases;
    plan.seed = seed;
    plan.covariate = covariate;
    plan.slope = 0.5;
    return plan;
}

}  // namespace

TEST(FastPaths, TheExactGradientReachesTheFitOfDifferencesOnEveryExample) {
    // The examples run on the exact gradient already (the current defaults): their classic scripts
    // fit on differences.
    int examples = 0;
    std::size_t models = 0;
    for (const char* folder : {"examples", "tests/fixtures/classic"})
        for (const auto& entry : std::filesystem::directory_iterator(std::string(BRANTOLEX_SOURCE_DIR) + "/" + folder)) {
            if (entry.path().extension() != ".inp") continue;
            ++examples;
            const std::string name = entry.path().filename().string();
            models += samefits(std::string(folder) + "/" + name, example(folder, name));
        }
    EXPECT_GE(examples, 5);
    EXPECT_GE(models, 10u);
}

TEST(FastPaths, TheExactGradientReachesTheFitOfDifferencesOnGeneratedStudies) {
    samefits("sex-and-time, 8 occasions", studyscript(generated(8, 300, 3, false)));
    samefits("sex-and-time written as a design, 6 occasions", written(studyscript(generated(6, 400, 5, false))));
    samefits("covariate design, 6 occasions", studyscript(generated(6, 300, 7, true)));
}

TEST(FastPaths, TwoThreadsGiveTheDigitsAndTheConsoleOfOne) {
    // Large enough that the differences of the minimiser and of the observed information run side
    // by side; the identity model, the same written as a design (observed information by
    // differences), and both with the exact gradient (its observed information side by side too).
    const std::string identity = studyscript(generated(12, 600, 11, false));
    {
        Bench b;
        readscript(b.st, identity);
        startfit(b.st);
        b.st.lik.nest = b.st.model.ncols;
        b.st.lik.debug = 0;  // past the diagnostic dump of the first evaluations
        EXPECT_TRUE(Team(b.st.lik, b.st.rep, 2).sidebyside(b.st.lik.nest, 1));
    }
    std::string script = identity.substr(0, identity.rfind("PROC STOP;"));
    const std::string estimate = identity.substr(identity.find("PROC ESTIMATE"));
    const std::string design = written(estimate.substr(0, estimate.rfind("PROC STOP;")));
    script += design;
    script += withoption(design, "GRADIENT=EXACT VARCOV=OBS");
    script += withoption(estimate, "GRADIENT=EXACT");
    const textrun one = runtext(script, "", 1), two = runtext(script, "", 2);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(normalize(two.report), normalize(one.report));
    EXPECT_EQ(two.out, one.out);
    EXPECT_EQ(normalize(two.err), normalize(one.err));
}
