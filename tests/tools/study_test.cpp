// The study generator: a plan and a seed give the same script every time (the benchmarks and the
// simulation checks rely on it), another seed another study, and an invalid plan no script.
#include <gtest/gtest.h>

#include "study.h"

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
