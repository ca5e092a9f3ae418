// A fit that cannot leave its start: with many occasions and animals caught on most of them, every
// history that was seen is less likely at the default start (0.5) than the probability floor, the
// likelihood is flat there and the minimiser stops at once. The fit says so; a start near the data
// and the fits of the example study do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/support.h"

namespace {

const std::string moved = "did not move from its starting values";

// 30 males over 40 occasions, each caught at the first and missed on about one occasion in ten.
std::string study(const std::string& init) {
    std::string script = "PROC MODEL NPAR=4 NYRS=40;\n";
    for (int a = 0; a < 30; ++a) {
        std::string history = "M";
        for (int t = 1; t < 40; ++t) history += (t * 7 + a) % 10 == 0 ? '0' : 'M';
        script += history + " 1;\n";
    }
    return script + "PROC ESTIMATE NAME=FLAT;\nMODEL PHI(.) P(.) PI(.) DLTA(.);\n" + init + "PROC STOP;\n";
}

bool warns(const FitResult& fit) {
    for (const std::string& w : fit.warnings)
        if (w.find(moved) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(FlatStart, AFitThatStaysAtItsStartAtTheFloorWarns) {
    // The floor 10^-NSIG binds on the classic defaults; the current ones floor only cells of
    // probability 0, and the same fit moves away from its start.
    RunState current;
    const std::vector<FitResult> moved = fitall(current, "PROC DEFAULTS CURRENT;\n" + study(""));
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_FALSE(moved[0].flat);
    EXPECT_TRUE(moved[0].converged) << moved[0].gradient;
    RunState st;
    const std::vector<FitResult> fits = fitall(st, "PROC DEFAULTS CLASSIC;\n" + study(""));
    ASSERT_EQ(fits.size(), 1u);
    const FitResult& fit = fits[0];
    const std::string warning =
        "model FLAT did not move from its starting values: there every cell that holds animals has a probability "
        "below the floor 1e-09 (10^-NSIG), where the likelihood is flat; give starting values nearer the data with INIT";
    EXPECT_EQ(std::count(fit.warnings.begin(), fit.warnings.end(), warning), 1);
    // The estimates are the start, 0.5 (working value 0 under the logit).
    for (int i = 1; i <= fit.nest; ++i) EXPECT_EQ(fit.working[i], 0.0) << i;
    ASSERT_EQ(fit.estimates.size(), 4u);
    for (const Estimate& e : fit.estimates) EXPECT_EQ(e.estimate, 0.5) << e.label;
}

TEST(FlatStart, AStartNearTheDataAndTheExampleStudyDoNotWarn) {
    RunState near;
    const std::vector<FitResult> fits = fitall(near, study("INIT;\nALL = 0.9;\n"));
    ASSERT_EQ(fits.size(), 1u);
    EXPECT_FALSE(warns(fits[0]));
    EXPECT_GT(fits[0].estimates[1].estimate, 0.85);  // p: about 9 captures in 10

    std::ifstream in(std::string(BRANTOLEX_SOURCE_DIR) + "/tests/fixtures/classic/dipper_pims.inp");
    std::ostringstream text;
    text << in.rdbuf();
    RunState dipper;
    const std::vector<FitResult> examples = fitall(dipper, text.str());
    EXPECT_EQ(examples.size(), 5u);
    for (const FitResult& fit : examples) EXPECT_FALSE(warns(fit)) << fit.modnam;
}
