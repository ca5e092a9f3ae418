// The study generator: a plan and a seed give the same script every time (the benchmarks and the
// simulation checks rely on it), another seed another study, an invalid plan no script, and the
// scripts run.
#include <gtest/gtest.h>

#include "study.h"
#include "support/support.h"

TEST(StudyGenerator, SamePlanAndSeedGiveTheSameScript) {
    for (bool covariate : {false, true}) {
        StudyPlan plan = defaultplan(6);
        plan.releases = 40;
        plan.seed = 11;
        plan.covariate = covariate;
        plan.slope = covariate ? 0.4 : 0.0;
        const std::string first = studyscript(plan);
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(studyscript(plan), first) << covariate;
        plan.seed = 12;
        EXPECT_NE(studyscript(plan), first) << covariate;
    }
}

TEST(StudyGenerator, InvalidPlansAreRefusedWithAReason) {
    StudyPlan plan = defaultplan(5);
    plan.phi[0][1] = 1.5;
    std::string why;
    EXPECT_EQ(studyscript(plan, &why), "");
    EXPECT_FALSE(why.empty());
}

TEST(StudyGenerator, ScriptsRunToTheEnd) {
    for (bool covariate : {false, true}) {
        StudyPlan plan = defaultplan(4);
        plan.releases = 100;
        plan.seed = 3;
        plan.covariate = covariate;
        plan.slope = covariate ? 0.5 : 0.0;
        const std::string script = studyscript(plan);
        textrun run = runtext(script);
        EXPECT_EQ(run.status, 0) << covariate << "\n" << run.err;
        EXPECT_NE(run.report.find("E X E C U T I O N   S U C C E S S F U L"), std::string::npos) << covariate;
        // The identity model has 7T - 4 parameters, the design T + 6 betas.
        RunState st;
        std::vector<FitResult> fits = fitall(st, script);
        ASSERT_EQ(fits.size(), 1u);
        EXPECT_EQ(fits[0].nest, covariate ? 10 : 24);
    }
}
