// The calibration tool's core on a few small studies: every parameter is set against the true value
// of its own kind and sex, the estimates land near those values, the figures do not depend on the
// threads, and a plan the true model cannot be fitted to is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "calibrationjson.h"

TEST(Calibration, EachParameterMeetsItsOwnTrueValue) {
    // Values far apart, so that a parameter set against another's truth (a sex or kind mixed up)
    // shows at once; large releases, so that the estimates lie near the truth.
    struct Case {
        bool allsexed;           // every capture sexed: DLTA(=1), no sexing parameters
        std::size_t parameters;
    };
    for (Case c : {Case{false, 7}, Case{true, 5}}) {
        CalibrationPlan plan;
        plan.studies = 3;
        plan.occasions = 4;
        plan.releases = 1500;
        plan.phi = {0.9, 0.4};
        plan.p = {0.7, 0.3};
        plan.pi = 0.3;
        plan.delta = c.allsexed ? std::array<double, 2>{1.0, 1.0} : std::array<double, 2>{0.8, 0.4};
        plan.bootstrap = 0;
        plan.starts = 0;
        ASSERT_EQ(checkplan(plan), "");
        const std::map<std::string, double> truth = {{"PHI M", 0.9}, {"PHI F", 0.4}, {"P M", 0.7},   {"P F", 0.3},
                                                     {"PI", 0.3},    {"DLTA M", 0.8}, {"DLTA F", 0.4}};
        Calibration cal = calibrate(plan);
        EXPECT_EQ(cal.runfailed, 0) << (cal.errors.empty() ? "" : cal.errors[0]);
        ASSERT_EQ(cal.parameters.size(), c.parameters);
        for (const ParameterFigures& f : cal.parameters) {
            std::string name = f.label.substr(0, f.label.find(" ."));
            ASSERT_TRUE(truth.count(name)) << f.label;
            EXPECT_EQ(f.truth, truth.at(name)) << f.label;
            EXPECT_EQ(f.n, 3) << f.label;
            EXPECT_NEAR(f.mean, f.truth, 0.06) << f.label;
            for (const MethodFigures& m : f.method) {
                EXPECT_EQ(m.withse, 3) << f.label;
                EXPECT_GT(m.meanse, 0.0) << f.label;
                EXPECT_LT(m.meanse, 0.06) << f.label;
            }
        }
        EXPECT_EQ(cal.boot.n, 0);
        EXPECT_EQ(cal.startsran, 0);
    }
}

// Per-animal files: the studies written as 0/1 histories with the sex once per animal, read with
// DATA= alone, fitted per animal: the estimates land near the truth, and the tables say how many
// animals were never sexed.
TEST(Calibration, PerAnimalFilesAreFittedPerAnimal) {
    CalibrationPlan plan;
    plan.studies = 2;
    plan.occasions = 5;
    plan.releases = 1500;
    plan.bootstrap = 0;
    plan.starts = 0;
    plan.peranimal = true;
    Calibration cal = calibrate(plan);
    EXPECT_EQ(cal.runfailed, 0) << (cal.errors.empty() ? "" : cal.errors[0]);
    ASSERT_EQ(cal.parameters.size(), 7u);
    for (const ParameterFigures& f : cal.parameters) EXPECT_NEAR(f.mean, f.truth, 0.08) << f.label;
    EXPECT_EQ(cal.animals, 2 * 5 * 1500.0);
    EXPECT_GT(cal.neversexed, 0.1 * cal.animals);
    EXPECT_NE(calibrationtables(plan, cal).find("read with DATA= and no option"), std::string::npos);
}

TEST(Calibration, TheSamePlanGivesTheSameTablesOnAnyThreads) {
    CalibrationPlan plan;
    plan.studies = 4;
    plan.occasions = 4;
    plan.releases = 60;
    plan.bootstrap = 6;
    plan.starts = 2;
    const std::string one = calibrationtables(plan, calibrate(plan));
    plan.threads = 2;
    const Calibration two = calibrate(plan);
    EXPECT_EQ(calibrationtables(plan, two), one);
    EXPECT_EQ(two.boot.n, 4);
    EXPECT_EQ(two.startsran, 4);
    plan.seed = 2;
    EXPECT_NE(calibrationtables(plan, calibrate(plan)), one);
}

TEST(Calibration, PlansTheTrueModelCannotFitAreRefused) {
    auto refused = [](auto change) {
        CalibrationPlan plan;
        change(plan);
        std::string why;
        return !checkplan(plan).empty() && calibrationscript(plan, 0, &why).empty() && !why.empty();
    };
    EXPECT_TRUE(refused([](CalibrationPlan& p) { p.delta = {1.0, 0.5}; }));  // DLTA(=1) for one sex only
    EXPECT_TRUE(refused([](CalibrationPlan& p) { p.delta = {0.0, 0.0}; }));  // nobody sexed
    EXPECT_TRUE(refused([](CalibrationPlan& p) { p.phi = {1.0, 0.6}; }));    // survival at its bound
    EXPECT_TRUE(refused([](CalibrationPlan& p) { p.occasions = 1; }));        // the generator's own limit
}

// A calibration split into parts (studies k with k mod N = K - 1) and joined gives the whole run's
// document, figures and tables; the join refuses parts of other plans, missing ones and repeats.
TEST(Calibration, PartsJoinedGiveTheWholeRunsDocument) {
    CalibrationPlan plan;
    plan.studies = 5;
    plan.occasions = 4;
    plan.releases = 60;
    plan.bootstrap = 4;
    plan.starts = 2;
    const std::vector<StudyOutcome> all = runstudies(plan);
    const Calibration whole = summarise(plan, all);
    const std::string expected = calibrationjson("v", plan, all, &whole, 0, 0, {});

    auto part = [&](const CalibrationPlan& p, int k, int n) {
        CalibrationDocument doc;
        std::string why;
        EXPECT_TRUE(readcalibration(calibrationjson("v", p, runstudies(p, k, n), nullptr, k, n, {}), doc, why)) << why;
        doc.path = "part-" + std::to_string(k) + "-of-" + std::to_string(n) + ".json";
        return doc;
    };
    const std::vector<CalibrationDocument> parts = {part(plan, 2, 3), part(plan, 1, 3), part(plan, 3, 3)};
    EXPECT_EQ(parts[1].outcomes[3].ran, true);  // study 4 is part 1's
    EXPECT_EQ(parts[1].outcomes[1].ran, false);
    std::vector<StudyOutcome> joined;
    std::vector<std::string> order;
    std::string why;
    ASSERT_TRUE(mergecalibration(parts, joined, order, why)) << why;
    EXPECT_EQ(order, (std::vector<std::string>{"part-1-of-3.json", "part-2-of-3.json", "part-3-of-3.json"}));
    const Calibration merged = summarise(plan, joined);
    // The merged document differs from the whole run's only in naming its parts.
    std::string text = calibrationjson("v", plan, joined, &merged, 0, 0, order);
    const std::size_t from = text.find("\"merged\":");
    ASSERT_NE(from, std::string::npos);
    text.erase(from, text.find("\"studies\":[") - from);
    EXPECT_TRUE(text == expected);  // (a diff of the two would be thousands of lines)

    CalibrationPlan other = plan;
    other.seed = 2;
    struct Case {
        std::vector<CalibrationDocument> parts;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{parts[0], parts[1], part(other, 3, 3)}, "are parts of different calibrations: their plans differ"},
        {{parts[0], parts[1]}, "part 3 of 3 missing (given: part-1-of-3.json (part 1), part-2-of-3.json (part 2))"},
        {{parts[0], parts[1], parts[2], parts[0]}, "part-2-of-3.json and part-2-of-3.json are both part 2 of 3"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(mergecalibration(c.parts, joined, order, why));
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
    }
}
