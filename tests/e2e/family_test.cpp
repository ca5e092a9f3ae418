// The model family against the independent reference (tests/reference/family.py): every case of
// family_cases.json fitted from its script (-2lnL and every beta, by name, to 1e-4, their standard
// errors to 1e-6 of themselves, both from the exact gradient), the exact gradient of every case
// against differences and of two small studies against the reference's, the dipper
// flood model's published figures, and the brute-force likelihoods of every record of two small
// studies at given betas, which cover unknown sex, both sex records, losses on capture and every
// new term.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sstream>

#include "core/packed.h"
#include "export/export.h"
#include "model/gradient.h"
#include "model/likelihood.h"
#include "model/split.h"
#include "support/support.h"

namespace {

const std::string family = std::string(BRANTOLEX_SOURCE_DIR) + "/tests/reference/family/";

nlohmann::json cases() { return nlohmann::json::parse(slurp(std::string(BRANTOLEX_SOURCE_DIR) + "/tests/reference/family_cases.json")); }

// A case's script with its files named from the folder of the cases, and without its opening comment.
std::string script(const std::string& name) {
    std::string text = std::regex_replace(slurp(family + name), std::regex(R"(/\*[^]*?\*/)"), "");
    text = std::regex_replace(text, std::regex(R"((DATA|OCCASIONS)=)"), "$1=" + family);
    return text;
}

// The script of one fit of a study's script: its PROC MODEL part and the PROC ESTIMATE named name.
std::string onefit(const std::string& text, const std::string& name) {
    const std::size_t head = text.find("PROC ESTIMATE");
    const std::size_t at = text.find("NAME=" + name + ";");
    const std::size_t from = text.rfind("PROC", at), end = text.find("PROC", at);
    return text.substr(0, head) + text.substr(from, end - from) + "PROC STOP;\n";
}

// The likelihood of one fit bound in st, and the working vector of the betas given by name (a
// column none names stays 0).
std::vector<double> bindfit(RunState& st, const std::string& script, const std::map<std::string, double>& given) {
    fitall(st, script);
    bindlikelihood(st);
    st.lik.nest = st.model.ncols;
    st.lik.itrans = Link::logit;
    std::vector<double> x(st.model.ncols + 1, 0.0);
    for (int c = 1; c <= st.model.ncols && c < static_cast<int>(st.model.blabel.size()); ++c)
        if (given.count(st.model.blabel[c])) x[c] = given.at(st.model.blabel[c]);
    return x;
}

}  // namespace

TEST(Family, FitsAgreeWithTheReference) {
    const nlohmann::json all = cases();  // kept: a range over a member of a temporary would dangle
    for (const auto& c : all["cases"]) {
        RunState st;
        const std::vector<FitResult> fits = fitall(st, script(c["script"].get<std::string>().substr(7)));
        ASSERT_EQ(fits.size(), c["fits"].size()) << c["case"];
        for (std::size_t i = 0; i < fits.size(); ++i) {
            const auto& ref = c["fits"][i];
            const FitResult& fit = fits[i];
            const std::string what = c["case"].get<std::string>() + " " + ref["name"].get<std::string>();
            EXPECT_NEAR(2.0 * fit.fval, ref["minus2lnL"].get<double>(), 1e-4) << what;
            EXPECT_EQ(fit.nest, ref["K"].get<int>()) << what;
            if (fit.design == Design::identity) continue;  // betas of the reference's contrasts only
            ASSERT_EQ(fit.estimates.size(), ref["betas"].size()) << what;
            for (std::size_t k = 0; k < fit.estimates.size(); ++k) {
                EXPECT_EQ(fit.estimates[k].label, ref["betas"][k]["name"].get<std::string>()) << what;
                EXPECT_NEAR(fit.estimates[k].estimate, ref["betas"][k]["est"].get<double>(), 1e-4) << what;
                const double se = ref["betas"][k]["se"].get<double>();
                EXPECT_NEAR(fit.estimates[k].se, se, 1e-6 * se) << what << " " << fit.estimates[k].label;
            }
        }
    }
}

TEST(Family, DipperFloodGivesThePublishedFigures) {
    RunState st;
    const std::vector<FitResult> fits = fitall(st, script("dipper-flood.inp"));
    ASSERT_EQ(fits.size(), 2u);
    // 666.8377 - 660.1028 published for the sexes pooled; survival 0.6071 in normal years, 0.4688 in floods.
    EXPECT_NEAR(2.0 * (fits[0].fval - fits[1].fval), 666.8377 - 660.1028, 1e-3);
    ASSERT_EQ(fits[1].reals.size(), 4u);
    EXPECT_EQ(fits[1].reals[0].label, "PHI . flood=0");
    EXPECT_NEAR(fits[1].reals[0].estimate, 0.6071, 5e-5);
    EXPECT_EQ(fits[1].reals[1].label, "PHI . flood=1");
    EXPECT_NEAR(fits[1].reals[1].estimate, 0.4688, 5e-5);
}

TEST(Family, BruteForceLikelihoodsAndGradientsAtGivenBetas) {
    const nlohmann::json all = cases();
    for (const auto& b : all["brute"]) {
        const std::string text = script(b["study"].get<std::string>() + ".inp");
        for (const auto& m : b["models"]) {
            // One model at a time: its likelihood stays bound in the run state.
            const std::string name = m["name"];
            std::map<std::string, double> given;
            std::map<std::string, double> slope;
            for (std::size_t i = 0; i < m["betas"].size(); ++i) {
                given[m["betas"][i]["name"]] = m["betas"][i]["value"];
                slope[m["betas"][i]["name"]] = m["gradient"][i];
            }
            RunState st;
            const std::vector<double> x = bindfit(st, onefit(text, name), given);
            // The reference gives PI no column for the last cohort, which no animal of these
            // studies has (no history begins at the last occasion): that beta stays 0, and the
            // likelihood does not depend on it.
            const std::string none = "PI:cohort " + std::to_string(st.study.nyrs);
            for (int c = 1; c <= st.model.ncols; ++c)
                ASSERT_TRUE(given.count(st.model.blabel[c]) || st.model.blabel[c] == none) << name << " " << st.model.blabel[c];
            NullSink quiet;
            EXPECT_NEAR(2.0 * est(st.lik, quiet, x), m["minus2lnL"].get<double>(), 1e-8) << b["study"] << " " << name;
            std::vector<double> g;
            gradient(st.lik, quiet, x, g);
            for (int c = 1; c <= st.model.ncols; ++c) {
                const std::string& label = st.model.blabel[c];
                const double expected = label == none ? 0.0 : slope[label];
                EXPECT_NEAR(2.0 * g[c], expected, 1e-9 * std::max(1.0, std::fabs(expected)))
                    << b["study"] << " " << name << " " << label;
            }
        }
    }
}

// The exact gradient of every fit of every case against central differences of the likelihood
// (Richardson-extrapolated), away from the estimates (the reference's betas moved by -0.3, 0, 0.3
// in turn), where the gradient is not 0: DELTAnone, intervals, groups, cohorts and every covariate.
TEST(Family, ExactGradientAgreesWithDifferencesOnEveryCase) {
    const nlohmann::json all = cases();
    for (const auto& c : all["cases"]) {
        const std::string text = script(c["script"].get<std::string>().substr(7));
        for (const auto& ref : c["fits"]) {
            const std::string what = c["case"].get<std::string>() + " " + ref["name"].get<std::string>();
            std::map<std::string, double> given;
            int k = 0;
            for (const auto& beta : ref["betas"]) given[beta["name"]] = beta["est"].get<double>() + 0.3 * (k++ % 3 - 1);
            RunState st;
            const std::vector<double> x = bindfit(st, onefit(text, ref["name"]), given);
            if (!st.model.layout.on) continue;
            NullSink quiet;
            std::vector<double> g;
            const double value = gradient(st.lik, quiet, x, g);
            EXPECT_EQ(value, est(st.lik, quiet, x)) << what;
            auto central = [&](int i, double h) {
                std::vector<double> y = x;
                y[i] = x[i] + h;
                const double up = est(st.lik, quiet, y);
                y[i] = x[i] - h;
                return (up - est(st.lik, quiet, y)) / (2.0 * h);
            };
            double scale = 1.0;
            for (int i = 1; i <= st.lik.nest; ++i) scale = std::max(scale, std::fabs(g[i]));
            for (int i = 1; i <= st.lik.nest; ++i) {
                const double h = 1e-4 / std::max(1.0, std::fabs(x[i]));
                EXPECT_NEAR(g[i], (4.0 * central(i, h / 2.0) - central(i, h)) / 3.0, 1e-7 * scale)
                    << what << " " << st.model.blabel[i];
            }
        }
    }
}

// A study of several parts of cells (every animal its own wing length) under a model with a group,
// trap-dependence and individual and time-varying covariates: the exact gradient is the same bits
// evaluated in one piece and spread over 1, 2 and 3 threads.
TEST(Family, ExactGradientSpreadOverThreadsHasTheSameDigits) {
    const std::string data = testing::TempDir() + "family-threads.csv";
    {
        std::ofstream out(data);
        out << "ch,wing,site,temp1,temp2,temp3,temp4,temp5\n";
        std::mt19937 rng(2424);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const char letters[] = {'M', 'F', 'U'};
        for (int a = 0; a < 9000; ++a) {
            const int f = 1 + a % 4;
            std::string ch(5, '0');
            for (int t = f; t <= 5; ++t)
                if (t == f || unit(rng) < 0.5) ch[t - 1] = unit(rng) < 0.5 ? 'U' : letters[a % 3];
            out << ch << "," << 60.0 + 10.0 * unit(rng) << "," << "ABC"[a % 3];
            for (int t = 1; t <= 5; ++t) out << "," << unit(rng) - 0.5;
            out << "\n";
        }
    }
    RunState st;
    const std::vector<double> x = bindfit(
        st,
        "PROC MODEL NYRS=5 DATA=" + data + " COVARIATES=wing,site,temp;\nPROC ESTIMATE NAME=T;\n"
        "MODEL PHI(sex+temp) P(trap+wing) PI(site) DLTA(sex);\nPROC STOP;\n",
        {{"PHI:(Intercept)", 0.4}, {"PHI:sex F", -0.2}, {"PHI:temp", 0.5}, {"P:(Intercept)", 1.1}, {"P:trap", 0.3},
         {"P:wing", -0.01}, {"PI:(Intercept)", 0.1}, {"PI:site B", -0.2}, {"DLTA:(Intercept)", 0.6}});
    ASSERT_GE(splitparts(static_cast<int>(st.hist.cells.size())), 3);
    NullSink quiet;
    std::vector<double> alone;
    const double value = gradient(st.lik, quiet, x, alone);
    for (int threads : {1, 2, 3}) {
        Split split(threads);
        Likelihood lik = st.lik;
        const SplitUse use(lik, &split);
        std::vector<double> g;
        EXPECT_EQ(gradient(lik, quiet, x, g), value) << threads;
        for (int i = 1; i <= lik.nest; ++i) EXPECT_EQ(g[i], alone[i]) << threads << " threads, " << st.model.blabel[i];
    }
}

// PREDICT: logistic(x'beta) with the SE p(1 - p) sqrt(x'Vx) and the limits of x'beta -+ 1.96
// sqrt(x'Vx) carried back, worked out here from the betas and their matrix; at the data's own
// values the prediction is the table's real (whose SE the delta method took by differences).
TEST(Family, PredictionsAtChosenCovariateValues) {
    RunState st;
    const std::vector<FitResult> wing = fitall(st, script("wing.inp") + "");
    ASSERT_EQ(wing.size(), 1u);
    const FitResult& f = wing[0];
    ASSERT_EQ(f.predictions.size(), 3u);
    ASSERT_EQ(f.estimates[0].label, "PHI:(Intercept)");
    ASSERT_EQ(f.estimates[1].label, "PHI:wing");
    const double b0 = f.estimates[0].estimate, b1 = f.estimates[1].estimate;
    const double v00 = f.vc[packed(1, 1)], v01 = f.vc[packed(2, 1)], v11 = f.vc[packed(2, 2)];
    const double wings[] = {60.0, 65.0, 70.0};
    for (int i = 0; i < 3; ++i) {
        const Prediction& p = f.predictions[i];
        const double w = wings[i], x = b0 + w * b1, sx = std::sqrt(v00 + 2.0 * w * v01 + w * w * v11);
        const double e = 1.0 / (1.0 + std::exp(-x));
        EXPECT_EQ(p.label, "PHI . wing=" + std::to_string(static_cast<int>(w)));
        EXPECT_NEAR(p.estimate, e, 1e-12);
        EXPECT_NEAR(p.se, e * (1.0 - e) * sx, 1e-12);
        EXPECT_NEAR(p.lower, 1.0 / (1.0 + std::exp(-(x - 1.96 * sx))), 1e-12);
        EXPECT_NEAR(p.upper, 1.0 / (1.0 + std::exp(-(x + 1.96 * sx))), 1e-12);
        EXPECT_LT(p.lower, p.estimate);
        EXPECT_GT(p.upper, p.estimate);
    }

    // An occasion covariate at its values in the data: the reals of the table.
    RunState dst;
    const std::vector<FitResult> flood = fitall(dst, script("dipper-flood.inp"));
    ASSERT_EQ(flood[1].predictions.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(flood[1].predictions[i].label, flood[1].reals[i].label);
        EXPECT_NEAR(flood[1].predictions[i].estimate, flood[1].reals[i].estimate, 1e-12);
        EXPECT_NEAR(flood[1].predictions[i].se, flood[1].reals[i].se, 1e-6);
    }

    // A kind whose term holds sex as well: one row per sex and value; a time-varying covariate.
    RunState pst;
    std::string text = script("wing.inp");
    text.replace(text.find("PREDICT PHI wing=60,65,70;"), 26, "PREDICT P wing=62.5;");
    const std::vector<FitResult> p = fitall(pst, text);
    ASSERT_EQ(p[0].predictions.size(), 2u);
    EXPECT_EQ(p[0].predictions[0].label, "P M wing=62.5");
    EXPECT_EQ(p[0].predictions[1].label, "P F wing=62.5");
    RunState tst;
    text = script("temp.inp");
    text.replace(text.find("MODEL PHI(sex+temp) P(temp) PI(.) DLTA(.);"), 42,
                 "MODEL PHI(sex+temp) P(temp) PI(.) DLTA(.);\nPREDICT P temp=0,1;");
    const std::vector<FitResult> t = fitall(tst, text);
    ASSERT_EQ(t[0].predictions.size(), 2u);
    EXPECT_EQ(t[0].predictions[0].label, "P . temp=0");
    EXPECT_GT(t[0].predictions[0].se, 0.0);
}

TEST(Family, PredictRefusesWhatItCannotMean) {
    const std::string model = "MODEL PHI(wing) P(sex+wing) PI(.) DLTA(sex);";
    const std::pair<const char*, const char*> cases[] = {
        {"PREDICT PSI wing=60;", "unknown kind PSI"},
        {"PREDICT PHI wing;", "write the covariate and its values as covariate=v1,v2,..."},
        {"PREDICT PHI wing=60,,65;", "\"\" is not a number"},
        {"PREDICT PHI wing=6O;", "\"6O\" is not a number"},
        {"PREDICT PHI wing=60 sex=1;", "one covariate per PREDICT statement"},
        {"PREDICT PHI wingg=60;", "the study has no covariate wingg (its covariates: wing)"},
        {"PREDICT PI wing=60;", "the model's term of PI does not use wing"},
    };
    for (const auto& [statement, message] : cases) {
        std::string text = script("wing.inp");
        text.replace(text.find("PREDICT PHI wing=60,65,70;"), 26, statement);
        RunState st;
        try {
            fitall(st, text);
            ADD_FAILURE() << statement << " was accepted";
        } catch (const FatalError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << statement << ": " << e.what();
        }
    }
    // Before the MODEL statement (a PIM block names no covariates).
    std::string text = script("wing.inp");
    text.replace(text.find(model), model.size(), "PREDICT PHI wing=60;\n" + model);
    RunState st;
    try {
        fitall(st, text);
        ADD_FAILURE() << "PREDICT before MODEL was accepted";
    } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("PREDICT needs a MODEL statement before it"), std::string::npos) << e.what();
    }
}

// The exports carry each real's design data, and a document read back writes the same text.
TEST(Family, ExportsCarryTheDesignDataOfEachReal) {
    RunState st;
    std::vector<FitResult> fits = fitall(st, script("transient.inp"));
    RunState sst;
    std::vector<FitResult> site = fitall(sst, script("site.inp"));
    RunState dst;
    std::vector<FitResult> flood = fitall(dst, script("dipper-flood.inp"));
    auto design = [](const FitResult& f) {
        Runlog log;
        log.fits.push_back(std::make_shared<const FitResult>(f));
        return nlohmann::json::parse(jsontext(log, RunInfo{}))["models"][0];
    };
    // PHI(sex*age(1)): sex and age with the last class "or more"; no occasion, cohort or group.
    const nlohmann::json sexage = design(fits[1]);
    const nlohmann::json& f1 = sexage["reals"][3]["design"];
    EXPECT_EQ(sexage["reals"][3]["label"], "PHI F age 1+");
    EXPECT_EQ(f1["kind"], "PHI");
    EXPECT_EQ(f1["sex"], "F");
    EXPECT_EQ(f1["age"], 1);
    EXPECT_EQ(f1["age_or_more"], true);
    EXPECT_TRUE(f1["cohort"].is_null() && f1["occasion"].is_null() && f1["groups"].empty());
    // P(time): the occasion; PHI(site): the group level.
    EXPECT_EQ(sexage["reals"][4]["design"]["occasion"], 2);
    const nlohmann::json s = design(site[0]);
    EXPECT_EQ(s["reals"][1]["label"], "PHI . site B");
    EXPECT_EQ(s["reals"][1]["design"]["groups"]["site"], "B");
    // PHI(flood): the occasion covariate's value; the constant model of the old path has none.
    const nlohmann::json f = design(flood[1]);
    EXPECT_EQ(f["reals"][1]["design"]["covariates"]["flood"], 1.0);
    EXPECT_TRUE(design(flood[0])["reals"][0]["design"].is_null());

    // Read back (as a merge does): the same document.
    Runlog log;
    for (const FitResult& r : {fits[1], site[0], flood[1]}) log.fits.push_back(std::make_shared<const FitResult>(r));
    const std::string text = jsontext(log, RunInfo{});
    const std::string path = testing::TempDir() + "design.json";
    std::ofstream(path) << text;
    Document doc;
    std::string why;
    ASSERT_TRUE(readjson(path, doc, why)) << why;
    EXPECT_EQ(jsontext(doc.log, doc.info), text);
}
