// The two sets of defaults: which one a run takes, and what the current one gives on the dipper
// study, checked against values computed independently of this program.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/support.h"

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The dipper study as history lines: PROC MODEL of examples/dipper_design.inp up to its first
// PROC ESTIMATE; keep(history) says which lines to keep.
std::string dipperdata(bool (*keep)(const std::string&) = nullptr) {
    std::ifstream in(std::string(BRANTOLEX_SOURCE_DIR) + "/examples/dipper_design.inp");
    std::string line, text;
    while (std::getline(in, line)) {
        if (line.rfind("PROC ESTIMATE", 0) == 0) break;
        if (line.rfind("PROC MODEL", 0) == 0) text += line + "\n";
        const bool history = !line.empty() && (line[0] == '0' || line[0] == 'M' || line[0] == 'F');
        if (history && (!keep || keep(line))) text += line + "\n";
    }
    return text;
}

// A PIM block of the dipper's seven occasions: survival 1, capture 2, PI as given, sexing fixed at 1.
std::string pims(const std::string& pi, const std::string& design) {
    return "PIM;\nPHI;\n1 1 1 1 1 1;\nPHI;\n1 1 1 1 1 1;\nP;\n2 2 2 2 2 2;\nP;\n2 2 2 2 2 2;\nPI;\n" + pi +
           ";\nDLTA;\n-1 -1 -1 -1 -1 -1 -1;\nDLTA;\n-1 -1 -1 -1 -1 -1 -1;\n" + design;
}

const Estimate& real(const FitResult& f, int i) {
    return f.design == Design::identity ? f.estimates.at(i - 1) : f.reals.at(i - 1);
}

}  // namespace

TEST(Defaults, ChosenOncePerRun) {
    const std::string data = "PROC MODEL NYRS=3;\nMM0 30;\nMMM 20;\nM00 50;\nFF0 25;\nFFF 15;\nF00 60;\n0MM 20;\n"
                             "0M0 30;\n0FF 15;\n0F0 35;\n";
    const std::string model = "PROC ESTIMATE NAME=A;\nMODEL PHI(.) P(.) PI(.) DLTA(=1);\n";
    const std::string pim = "PROC ESTIMATE NAME=A;\nPIM;\nPHI;\n1 1;\nPHI;\n1 1;\nP;\n2 2;\nP;\n2 2;\nPI;\n3 3 3;\n"
                            "DLTA;\n-1 -1 -1;\nDLTA;\n-1 -1 -1;\nDESIGN IDENT ROWS=3 COLS=3;\n";
    struct Case {
        const char* what;
        std::string script;
        std::vector<std::string> args;
        bool current;
    };
    const std::vector<std::string> plain = {"in.inp", "out.txt"};
    const std::vector<Case> cases = {
        {"history lines and a PIM block", data + pim + "PROC STOP;\n", plain, false},
        {"a MODEL statement", data + model + "PROC STOP;\n", plain, true},
        {"PROC DEFAULTS CURRENT", "PROC DEFAULTS CURRENT;\n" + data + pim + "PROC STOP;\n", plain, true},
        {"PROC DEFAULTS CLASSIC", "PROC DEFAULTS CLASSIC;\n" + data + model + "PROC STOP;\n", plain, false},
        {"--defaults classic", data + model + "PROC STOP;\n", {"--defaults", "classic", "in.inp", "out.txt"}, false},
        {"--defaults current", data + pim + "PROC STOP;\n", {"--defaults", "current", "in.inp", "out.txt"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = runscript(c.script, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.report.rfind("brantolex ", 0) == 0, c.current);
        EXPECT_EQ(has(r.report, "Defaults: current."), c.current);
        // The current console holds messages only: none for a run without faults.
        if (c.current) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_TRUE(has(r.out, "malloc in estmat"));
        }
    }

    RunResult late = runscript(data + "PROC DEFAULTS CURRENT;\n" + model + "PROC STOP;\n");
    EXPECT_EQ(late.status, 1);
    EXPECT_TRUE(has(late.err, "PROC DEFAULTS must be the first statement of the script")) << late.err;
    RunResult unknown = runscript("PROC DEFAULTS NEWEST;\n" + data + model + "PROC STOP;\n");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(has(unknown.err, "PROC DEFAULTS takes CURRENT or CLASSIC, found NEWEST")) << unknown.err;
}

// The dipper's constant model, as an identity design and as the same model through a design
// matrix, and the sex and sex + time models, with no option: standard errors of the observed
// information (0.025133 and 0.0285857 for survival and capture, computed independently), no
// warning, one log-likelihood footing, and each model's results before the next echo.
TEST(Defaults, DipperWithTheCurrentDefaults) {
    const std::string script =
        "PROC DEFAULTS CURRENT;\n" + dipperdata() +
        "PROC ESTIMATE NAME=CONST;\nMODEL PHI(.) P(.) PI(.) DLTA(=1);\n"
        "PROC ESTIMATE NAME=CONSTD;\n" + pims("3 3 3 3 3 3 3", "DESIGN ROWS=3 COLS=3;\n1 0 0;\n0 1 0;\n0 0 1;\nEND DESIGN;\n") +
        "PROC ESTIMATE NAME=SEX;\nMODEL PHI(sex) P(sex) PI(.) DLTA(=1);\n"
        "PROC ESTIMATE NAME=SEXT;\nMODEL PHI(sex+time) P(sex+time) PI(.) DLTA(=1);\n";
    RunState st;
    const std::vector<FitResult> fits = fitall(st, script);
    ASSERT_EQ(fits.size(), 4u);
    const FitResult &constant = fits[0], &design = fits[1];
    EXPECT_NEAR(real(constant, 1).se, 0.025133, 0.01 * 0.025133);
    EXPECT_NEAR(real(constant, 2).se, 0.0285857, 0.01 * 0.0285857);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_NEAR(real(design, i).estimate, real(constant, i).estimate, 1e-6);
        EXPECT_NEAR(real(design, i).se, real(constant, i).se, 1e-5 * real(constant, i).se);
    }
    // One footing: the same model through a design matrix has the identity design's log-likelihood.
    EXPECT_TRUE(design.multinomial);
    EXPECT_NEAR(design.xll, constant.xll, 1e-6);
    EXPECT_NEAR(constant.xll, -109.51724, 1e-4);
    for (const FitResult& f : fits) {
        SCOPED_TRACE(f.modnam);
        EXPECT_TRUE(f.converged) << f.gradient;
        EXPECT_TRUE(f.warnings.empty()) << f.warnings.front();
    }
    for (int m = 0; m < 3; ++m) EXPECT_TRUE(fits[m].setaside.empty());
    // In sex + time the last survival runs to 1 (its beta far out), confounded with the last
    // capture: it is set aside, and the other betas keep standard errors of their own.
    const FitResult& additive = fits[3];
    ASSERT_EQ(additive.setaside, std::vector<int>{7});
    EXPECT_EQ(additive.estimates[6].flag, "boundary");
    EXPECT_EQ(additive.estimates[6].se, 0.0);
    for (const Estimate& beta : additive.estimates) {
        if (beta.flag.empty()) {
            EXPECT_LT(beta.se, 2.0) << beta.label;
        }
    }

    RunResult r = runscript("PROC DEFAULTS CURRENT;\n" + dipperdata() +
                            "PROC ESTIMATE NAME=CONST;\nMODEL PHI(.) P(.) PI(.) DLTA(=1);\n"
                            "PROC ESTIMATE NAME=SEX;\nMODEL PHI(sex) P(sex) PI(.) DLTA(=1);\n"
                            "PROC TEST;\nPROC STOP;\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.report, "WARNING"));
    EXPECT_TRUE(has(r.report, "c=1.000000"));
    const std::size_t results = r.report.find("Log-likelihood =");
    const std::size_t echo = r.report.find("INPUT--PROC ESTIMATE NAME=SEX");
    ASSERT_NE(echo, std::string::npos);
    EXPECT_LT(results, echo);
}

// Survival and capture by sex and time: each sex's last survival and capture are confounded, a
// set of its own, and the parameters are named by number, label and PIM positions.
TEST(Defaults, ConfoundedSetsAreSeparated) {
    RunState st;
    const std::vector<FitResult> fits = fitall(st, "PROC DEFAULTS CURRENT;\n" + dipperdata() +
                                                       "PROC ESTIMATE NAME=ST;\nMODEL PHI(sex*time) P(sex*time) PI(.) DLTA(=1);\n");
    ASSERT_EQ(fits.size(), 1u);
    std::vector<std::vector<std::string>> pairs;
    for (const std::vector<std::string>& names : fits[0].identifiability.confounded)
        if (names.size() == 2) pairs.push_back(names);
    EXPECT_EQ(pairs, (std::vector<std::vector<std::string>>{{"6 PHI M 6-7 (PHI M 6-7)", "18 P M 7 (P M 7)"},
                                                            {"12 PHI F 6-7 (PHI F 6-7)", "24 P F 7 (P F 7)"}}));
    // They are set aside before the information is inverted (singular in them at the minimum),
    // so that the inverse holds and every other parameter keeps a standard error of its own.
    const FitResult& st7 = fits[0];
    EXPECT_EQ(st7.vcerror, 0);
    EXPECT_TRUE(st7.warnings.empty()) << st7.warnings.front();
    int flagged = 0;
    for (const Estimate& e : st7.estimates) {
        SCOPED_TRACE(e.label);
        flagged += e.flag == "confounded";
        const bool confounded = e.index == 6 || e.index == 18 || e.index == 12 || e.index == 24;
        if (confounded) {
            EXPECT_EQ(e.flag, "confounded");
            EXPECT_EQ(e.se, 0.0);
        } else if (e.flag.empty()) {
            EXPECT_GT(e.se, 0.0);
            EXPECT_LT(e.se, 1.0);
        }
    }
    EXPECT_EQ(flagged, 4);
}

// PI by time where no animal was first caught at occasion 3: its PI reaches no cell. It is set
// aside, and every other standard error is that of the model without it (PI 3 fixed).
TEST(Defaults, ParameterNoCellReachesIsSetAside) {
    auto notcohort3 = [](const std::string& line) { return line.rfind("00", 0) != 0 || line[2] == '0'; };
    const std::string script =
        "PROC DEFAULTS CURRENT;\n" + dipperdata(notcohort3) +
        "PROC ESTIMATE NAME=PITIME;\n" + pims("3 4 5 6 7 8 9", "DESIGN IDENT ROWS=9 COLS=9;\n") +
        "PROC ESTIMATE NAME=WITHOUT;\n" + pims("3 4 0 5 6 7 8", "DESIGN IDENT ROWS=8 COLS=8;\n");
    RunState st;
    const std::vector<FitResult> fits = fitall(st, script);
    ASSERT_EQ(fits.size(), 2u);
    const FitResult &all = fits[0], &without = fits[1];
    EXPECT_EQ(all.setaside, std::vector<int>{5});
    EXPECT_EQ(all.estimates[4].flag, "unreached");
    EXPECT_TRUE(without.setaside.empty());
    const int same[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 5}, {7, 6}, {8, 7}, {9, 8}};
    for (const auto& [a, b] : same) {
        SCOPED_TRACE(all.estimates[a - 1].label);
        EXPECT_NEAR(all.estimates[a - 1].estimate, without.estimates[b - 1].estimate, 1e-6);
        EXPECT_NEAR(all.estimates[a - 1].se, without.estimates[b - 1].se, 1e-6 * without.estimates[b - 1].se);
        EXPECT_GT(all.estimates[a - 1].se, 0.0);
    }
}
