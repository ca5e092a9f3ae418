// What a careful analyst reads beside the estimates, on the dipper data: the observed information
// for an identity design (against an independent package's standard errors), the parameters the
// data cannot separate, and multiple starts that do not depend on the threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "support/support.h"

namespace {

const std::string dipper = "PROC MODEL NYRS=7 DATA=" + std::string(BRANTOLEX_SOURCE_DIR) + "/examples/dipper.csv;\n";

// On the classic defaults, whose standard errors come from the expected information.
std::string script(const std::string& options, const std::string& model) {
    return "PROC DEFAULTS CLASSIC;\n" + dipper + "PROC ESTIMATE NAME=M " + options + ";\n" + model + "\nPROC STOP;\n";
}

}  // namespace

TEST(Inference, ObservedInformationGivesThePublishedErrorsOfTheConstantModel) {
    const std::string model = "MODEL PHI(.) P(.) PI(.) DLTA(=1);";
    RunState a, b;
    const std::vector<FitResult> observed = fitall(a, script("VARCOV=OBS", model));
    const std::vector<FitResult> expected = fitall(b, script("", model));
    ASSERT_EQ(observed.size(), 1u);
    ASSERT_EQ(expected.size(), 1u);
    const std::vector<Estimate>& o = observed[0].estimates;
    ASSERT_GE(o.size(), 2u);
    // An independent package's Hessian: SE(phi) 0.025133, SE(p) 0.0285857.
    EXPECT_NEAR(o[0].se, 0.025133, 0.01 * 0.025133);
    EXPECT_NEAR(o[1].se, 0.0285857, 0.01 * 0.0285857);
    EXPECT_EQ(observed[0].method, VcSource::observed);
    // The estimates are the same fit; the default (expected information) errors are the larger.
    EXPECT_EQ(o[0].estimate, expected[0].estimates[0].estimate);
    EXPECT_NEAR(expected[0].estimates[0].se, 0.0258, 5e-4);
    EXPECT_NEAR(expected[0].estimates[1].se, 0.0365, 5e-4);
    // Limits are the estimate plus and minus 1.96 standard errors.
    EXPECT_NEAR(o[1].upper, o[1].estimate + 1.96 * o[1].se, 1e-9);
}

TEST(Inference, TheTimeModelNamesTheLastSurvivalAndCaptureAsConfounded) {
    RunState st;
    const std::vector<FitResult> fits = fitall(st, script("", "MODEL PHI(time) P(time) PI(.) DLTA(=1);"));
    ASSERT_EQ(fits.size(), 1u);
    const Identifiability& id = fits[0].identifiability;
    EXPECT_EQ(id.estimable, fits[0].nest - 1);
    ASSERT_EQ(id.confounded.size(), 1u);
    EXPECT_EQ(std::set<std::string>(id.confounded[0].begin(), id.confounded[0].end()),
              (std::set<std::string>{"P . 7", "PHI . 6-7"}));
    // The constant model has nothing confounded.
    RunState other;
    const std::vector<FitResult> constant = fitall(other, script("", "MODEL PHI(.) P(.) PI(.) DLTA(=1);"));
    EXPECT_EQ(constant[0].identifiability.estimable, constant[0].nest);
    EXPECT_TRUE(constant[0].identifiability.confounded.empty());
}

TEST(Inference, MultipleStartsReachTheFitAndDoNotDependOnTheThreads) {
    const std::string text = script("STARTS=6 SEED=11", "MODEL PHI(sex) P(sex) PI(.) DLTA(=1);");
    RunState st;
    const std::vector<FitResult> fits = fitall(st, text);
    ASSERT_EQ(fits.size(), 1u);
    const Starts& s = fits[0].starts;
    EXPECT_EQ(s.count, 6);
    EXPECT_EQ(s.seed, 11u);
    ASSERT_EQ(s.fvals.size(), 6u);
    // The dipper likelihood has one maximum: every start reaches it, and the given one is kept.
    EXPECT_EQ(s.reached, 7);
    EXPECT_EQ(s.bestfrom, 0);
    for (double f : s.fvals) EXPECT_NEAR(f, fits[0].fval, s.tolerance);
    EXPECT_EQ(s.best, std::min(s.given, *std::min_element(s.fvals.begin(), s.fvals.end())));

    const textrun one = runtext(text, "", 1), two = runtext(text, "", 2);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(normalize(two.report), normalize(one.report));
    EXPECT_NE(one.report.find("Multiple starts: the given start and 6 random ones (SEED=11): 7 of 7 reached the best"),
              std::string::npos);
}
