// The model family against the independent reference (tests/reference/family.py): every case of
// family_cases.json fitted from its script (-2lnL and every beta, by name, to 1e-4), the dipper
// flood model's published figures, and the brute-force likelihoods of every record of two small
// studies at given betas, which cover unknown sex, both sex records, losses on capture and every
// new term.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "model/likelihood.h"
#include "support/support.h"

namespace {

const std::string family = std::string(BRANTOLEX_SOURCE_DIR) + "/tests/reference/family/";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

nlohmann::json cases() { return nlohmann::json::parse(slurp(std::string(BRANTOLEX_SOURCE_DIR) + "/tests/reference/family_cases.json")); }

// A case's script with its files named from the folder of the cases, and without its opening comment.
std::string script(const std::string& name) {
    std::string text = std::regex_replace(slurp(family + name), std::regex(R"(/\*[^]*?\*/)"), "");
    text = std::regex_replace(text, std::regex(R"((DATA|OCCASIONS)=)"), "$1=" + family);
    return text;
}

}  // namespace

TEST(Family, FitsAgreeWithTheReference) {
    for (const auto& c : cases()["cases"]) {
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

TEST(Family, BruteForceLikelihoodsAtGivenBetas) {
    for (const auto& b : cases()["brute"]) {
        const std::string text = script(b["study"].get<std::string>() + ".inp");
        const std::size_t head = text.find("PROC ESTIMATE");
        for (const auto& m : b["models"]) {
            // One model at a time: its likelihood stays bound in the run state.
            const std::string name = m["name"];
            const std::size_t at = text.find("NAME=" + name + ";");
            const std::size_t end = text.find("PROC", at);
            RunState st;
            fitall(st, text.substr(0, head) + text.substr(text.rfind("PROC", at), end - text.rfind("PROC", at)) +
                           "PROC STOP;\n");
            bindlikelihood(st);
            st.lik.nest = st.model.ncols;
            st.lik.itrans = Link::logit;
            std::map<std::string, double> given;
            for (const auto& beta : m["betas"]) given[beta["name"]] = beta["value"];
            std::vector<double> x(st.model.ncols + 1, 0.0);
            for (int c = 1; c <= st.model.ncols; ++c) {
                ASSERT_TRUE(given.count(st.model.blabel[c])) << name << " " << st.model.blabel[c];
                x[c] = given[st.model.blabel[c]];
            }
            NullSink none;
            EXPECT_NEAR(2.0 * est(st.lik, none, x), m["minus2lnL"].get<double>(), 1e-8) << b["study"] << " " << name;
        }
    }
}
