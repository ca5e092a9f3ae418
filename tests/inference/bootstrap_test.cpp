// The parametric bootstrap: the deviance against hand-worked values; simulated studies whose cell
// counts average the fitted model's cell probabilities (every capture sexed or not, DELTA2, a
// covariate on survival); the same figures on one thread or two; c-hat, P and the quantiles from
// the kept deviances, failed refits counted; the observed deviance of a design matrix; the report
// section; and the refusal of models that define no process making data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "inference/inference.h"
#include "study.h"
#include "support/support.h"

namespace {

const std::string dipper = "PROC MODEL NYRS=7 DATA=" + std::string(BRANTOLEX_SOURCE_DIR) + "/examples/dipper.csv;\n";

// The dipper data with one model.
std::string dipperscript(const std::string& options, const std::string& model) {
    return dipper + "PROC ESTIMATE NAME=M " + options + ";\n" + model + "\nPROC STOP;\n";
}

// The data of examples/unknownsex.inp (animals of unknown sex) with one model.
std::string unknownsex(const std::string& model) {
    std::ifstream in(std::string(BRANTOLEX_SOURCE_DIR) + "/examples/unknownsex.inp");
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.substr(0, all.find("PROC ESTIMATE")) + "PROC ESTIMATE NAME=M;\n" + model + "\nPROC STOP;\n";
}

// The same animals with the sex noted once per animal: each history's letters made its sex at
// every capture (U throughout for an animal never sexed), read with SEXRECORD=ANIMAL.
std::string peranimal(const std::string& script) {
    std::istringstream in(script);
    std::string out, line;
    while (std::getline(in, line)) {
        if (line.starts_with("PROC MODEL")) line.insert(line.find(';'), " SEXRECORD=ANIMAL");
        const std::size_t blank = line.find(' ');
        if (blank != std::string::npos && line.find_first_not_of("0MFU") == blank) {
            const std::size_t sexed = line.find_first_of("MF");
            const char sex = sexed < blank ? line[sexed] : 'U';
            for (std::size_t t = 0; t < blank; ++t)
                if (line[t] != '0') line[t] = sex;
        }
        out += line + "\n";
    }
    return out;
}

bool samebits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(Bootstrap, DevianceOfHandWorkedCells) {
    RunState st;
    st.rep.G = st.rep.out = st.rep.err = st.rep.info = quiet();
    startup(st);
    // Cohort 1: M00 3 and MM0 1 with covariate 1, M00 2 with covariate 2, complement; cohort 2:
    // 0F0 2, complement.
    loadstudy(st, 3, {{"M00", 3, {1}}, {"MM0", 1, {1}}, {"M00", 2, {2}}, {"0F0", 2, {1}}});
    const std::vector<std::vector<double>> p = {{}, {0, 0.5, 0.25, 0.5, 0}, {0, 1e-12, 1 - 1e-12}};
    // Expected counts 6 p: 3, 1.5, 3; and 2e-12, which counts only when it lies above 10^-NSIG.
    const double whole = 2 * (3 * std::log(3.0 / 3) + 1 * std::log(1 / 1.5) + 2 * std::log(2.0 / 3));
    EXPECT_NEAR(deviance(st.study, p, 9), whole, 1e-12);
    EXPECT_NEAR(deviance(st.study, p, 12), whole + 2 * 2 * std::log(2 / 2e-12), 1e-9);
    // By covariates: 4 animals with covariate 1, 2 with covariate 2: expected 2, 1 and 1.
    EXPECT_NEAR(deviance(st.study, p, 9, true), 2 * (3 * std::log(1.5) + 2 * std::log(2.0)), 1e-12);
}

// Replicates' counts of each history (with its first covariate) against the fitted model: the
// expected count of a listed history is m p, p its cell probability and m the animals of its cohort
// with its covariates (the whole cohort without covariates, one animal with individual ones). The
// standardised squared differences of the mean counts from m p, summed over the listed histories,
// stay near their number when the simulation follows the model. With complement, every history not
// listed is set, together, against the complement cell.
void averagesfollowthemodel(const std::string& script, int replicates, bool complement) {
    RunState st;
    std::vector<FitResult> fits = fitall(st, script);
    ASSERT_EQ(fits.size(), 1u);
    const Likelihood at = atestimates(st.lik, st.opt, fits[0].working);
    const Draws draws = bootdraws(at);
    const Study& data = st.study;
    auto key = [](int c, const std::string& history, double z) {
        char text[64];
        std::snprintf(text, sizeof text, "%d %s %.17g", c, history.c_str(), z);
        return std::string(text);
    };
    std::map<std::string, double> total, animals;
    for (int c = 1; c <= data.ncoht; ++c)
        for (int j = 1; j < data.nclass[c]; ++j) animals[key(c, "", data.icov[c][j][0])] += data.obs[c][j];
    for (int k = 1; k <= replicates; ++k) {
        Study study;
        replicatestudy(draws, 3, k, study);
        for (int c = 1; c <= study.ncoht; ++c) {
            EXPECT_EQ(study.n[c], data.n[c]) << "cohort " << c;
            for (int j = 1; j < study.nclass[c]; ++j)
                total[key(c, study.caphis[c][j], study.icov[c][j][0])] += study.obs[c][j];
        }
    }
    double sum = 0.0;
    int cells = 0;
    for (int c = 1; c <= data.ncoht; ++c) {
        double listed = 0.0;
        for (int j = 1; j < data.nclass[c]; ++j) {
            const std::string& h = data.caphis[c][j];
            const double z = data.icov[c][j][0], mean = total[key(c, h, z)] / replicates;
            listed += mean;
            // Under DELTA2 a capture after the sex is known is never U.
            const std::size_t sexed = h.find_first_of("MF");
            if (draws.delta2 && sexed != std::string::npos && h.find('U', sexed) != std::string::npos) {
                EXPECT_EQ(mean, 0.0) << h;
                continue;
            }
            const double m = animals[key(c, "", z)], p = at.p[c][j];
            if (m * p * replicates < 0.5) continue;
            sum += (mean - m * p) * (mean - m * p) / (m * p * (1 - p) / replicates);
            ++cells;
        }
        if (complement) {
            double all = 0.0;
            for (const auto& [k, count] : total)
                if (std::stoi(k) == c) all += count;
            const double p = at.p[c][data.nclass[c]], n = data.n[c];
            // A cohort that lists every history leaves its complement 0 up to rounding, either sign.
            const double spread = std::sqrt(std::max(n * p * (1 - p), 0.0) / replicates);
            EXPECT_NEAR(all / replicates - listed, n * p, 5 * spread + 1e-9)
                << "cohort " << c;
        }
    }
    ASSERT_GT(cells, 20);
    EXPECT_LT(sum, cells + 5 * std::sqrt(2.0 * cells)) << cells << " cells";
}

TEST(Bootstrap, SimulatedCountsAverageTheFittedCellProbabilities) {
    averagesfollowthemodel(unknownsex("MODEL PHI(sex) P(sex) PI(.) DLTA(sex);"), 300, true);
}

TEST(Bootstrap, SimulatedCountsFollowTheSexRecordedPerAnimal) {
    averagesfollowthemodel(peranimal(unknownsex("MODEL PHI(sex) P(sex) PI(.) DLTA(sex);")), 300, true);
}

TEST(Bootstrap, SimulatedCountsFollowDelta2) {
    averagesfollowthemodel(unknownsex("MODEL PHI(sex) P(time) PI(.) DLTA(sex) DELTA2;"), 300, false);
}

TEST(Bootstrap, SimulatedSurvivalFollowsEachAnimalsCovariate) {
    StudyPlan plan = defaultplan(4);
    plan.releases = 60;
    plan.seed = 5;
    plan.covariate = true;
    plan.slope = 1.5;
    averagesfollowthemodel(studyscript(plan), 1500, false);
}

TEST(Bootstrap, SameFiguresOnOneThreadAndOnTwo) {
    RunState st;
    std::vector<FitResult> fits =
        fitall(st, dipperscript("BOOTSTRAP=30 SEED=4", "MODEL PHI(sex) P(sex) PI(.) DLTA(=1);"));
    ASSERT_EQ(fits.size(), 1u);
    FitResult one = fits[0], two = fits[0];
    NullSink quiet;
    st.opt.threads = 1;
    bootstrap(quiet, st.opt, st.lik, one);
    // The count of finished replicates reaches the sink one at a time, in order, from both threads.
    struct Counts : Sink {
        std::vector<long> done;
        int ended = 0;
        void count(const std::string& what, long d, long total) override {
            EXPECT_EQ(what, "M bootstrap");
            EXPECT_EQ(total, 30);
            done.push_back(d);
        }
        void counted() override { ++ended; }
    } counts;
    st.opt.threads = 2;
    bootstrap(counts, st.opt, st.lik, two);
    std::vector<long> expected(31);
    for (long k = 0; k <= 30; ++k) expected[k] = k;
    EXPECT_EQ(counts.done, expected);
    EXPECT_EQ(counts.ended, 1);
    EXPECT_EQ(one.bootstrap.deviances.size(), 30u);
    EXPECT_TRUE(samebits(one.bootstrap.deviances, two.bootstrap.deviances));
    EXPECT_TRUE(samebits(one.bootstrap.deviances, fits[0].bootstrap.deviances));
    EXPECT_EQ(one.bootstrap.chat, two.bootstrap.chat);
    // The observed deviance of an identity design is the goodness-of-fit step's G.
    EXPECT_EQ(fits[0].bootstrap.observed, fits[0].gof.chisq);
    // Another seed, other studies.
    st.opt.seed = 5;
    bootstrap(quiet, st.opt, st.lik, two);
    EXPECT_FALSE(samebits(one.bootstrap.deviances, two.bootstrap.deviances));
}

TEST(Bootstrap, FiguresComeFromTheKeptDeviancesAndFailuresAreCounted) {
    // Survival by sex and year has parameters the data cannot separate: under a tight MAXFN some
    // refits spend it.
    const std::string script =
        dipperscript("BOOTSTRAP=100 SEED=5 MAXFN=10", "MODEL PHI(sex*time) P(sex) PI(.) DLTA(=1);");
    RunState st;
    std::vector<FitResult> fits = fitall(st, script);
    ASSERT_EQ(fits.size(), 1u);
    const Bootstrap& b = fits[0].bootstrap;
    ASSERT_EQ(b.deviances.size(), 100u);
    std::vector<double> kept;
    for (double d : b.deviances)
        if (!std::isnan(d)) kept.push_back(d);
    EXPECT_EQ(b.failed, 100 - static_cast<int>(kept.size()));
    ASSERT_GT(b.failed, 0);
    double sum = 0.0;
    int larger = 0;
    for (double d : kept) {
        sum += d;
        larger += d >= b.observed;
    }
    EXPECT_DOUBLE_EQ(b.mean, sum / kept.size());
    EXPECT_DOUBLE_EQ(b.chat, b.observed / b.mean);
    EXPECT_DOUBLE_EQ(b.p, static_cast<double>(larger) / kept.size());
    std::sort(kept.begin(), kept.end());
    auto within = [&](double q, double v) {
        const double h = (kept.size() - 1) * q;
        return kept[static_cast<std::size_t>(std::floor(h))] <= v && v <= kept[static_cast<std::size_t>(std::ceil(h))];
    };
    EXPECT_TRUE(within(0.025, b.lower));
    EXPECT_TRUE(within(0.5, b.median));
    EXPECT_TRUE(within(0.975, b.upper));
    EXPECT_EQ(b.count, 100);
    EXPECT_EQ(b.seed, 5u);

    // The report says the same, and warns of the failures.
    textrun run = runtext(script);
    ASSERT_EQ(run.status, 0) << run.err;
    char lines[600];
    std::snprintf(lines, sizeof lines,
                  "\n     Parametric bootstrap (BOOTSTRAP=100 SEED=5): 100 studies simulated from the estimates and "
                  "refitted.\n"
                  "     Observed deviance %.3f; bootstrap deviances: mean %.3f, 2.5%% %.3f, median %.3f, 97.5%% %.3f.\n"
                  "     c-hat = observed / mean = %.3f; P(deviance >= observed) = %.4f (%d of %d); %d refit%s failed.\n"
                  " *** WARNING: BOOTSTRAP: %d of 100 refits failed",
                  b.observed, b.mean, b.lower, b.median, b.upper, b.chat, b.p, larger, static_cast<int>(kept.size()),
                  b.failed, b.failed == 1 ? "" : "s", b.failed);
    EXPECT_NE(run.report.find(lines), std::string::npos) << lines;
}

TEST(Bootstrap, EveryRefitFailing) {
    // Three evaluations are not enough for one gradient: every refit spends MAXFN.
    RunState st;
    std::vector<FitResult> fits =
        fitall(st, dipperscript("BOOTSTRAP=6 MAXFN=3", "MODEL PHI(sex) P(sex) PI(.) DLTA(=1);"));
    ASSERT_EQ(fits.size(), 1u);
    const Bootstrap& b = fits[0].bootstrap;
    EXPECT_EQ(b.failed, 6);
    EXPECT_EQ(std::count_if(b.deviances.begin(), b.deviances.end(), [](double d) { return std::isnan(d); }), 6);
    EXPECT_TRUE(std::isnan(b.mean) && std::isnan(b.chat) && std::isnan(b.p));
    const std::vector<std::string>& w = fits[0].warnings;
    EXPECT_NE(std::find(w.begin(), w.end(),
                        "BOOTSTRAP: all 6 refits failed (a likelihood that could not be evaluated, or MAXFN spent: a "
                        "larger MAXFN may let them finish)"),
              w.end());
}

TEST(Bootstrap, ObservedDevianceOfADesignMatrixIsTheGOfItsIdentityTwin) {
    // Survival lower in two flood years: once as an identity design, once as a design matrix that
    // is the identity; the same model, so the deviance at the estimates is the identity's G.
    const std::string pims =
        "PIM;\nPHI;\n1 2 2 1 1 1;\nPHI;\n1 2 2 1 1 1;\nP;\n3 3 3 3 3 3;\nP;\n3 3 3 3 3 3;\n"
        "PI;\n4 4 4 4 4 4 4;\nDLTA;\n-1 -1 -1 -1 -1 -1 -1;\nDLTA;\n-1 -1 -1 -1 -1 -1 -1;\n";
    RunState a, b;
    std::vector<FitResult> identity = fitall(a, dipperscript("BOOTSTRAP=2", pims + "DESIGN IDENT ROWS=4 COLS=4;"));
    std::vector<FitResult> design = fitall(
        b, dipperscript("BOOTSTRAP=2", pims + "DESIGN ROWS=4 COLS=4;\n1 0 0 0;\n0 1 0 0;\n0 0 1 0;\n0 0 0 1;\nEND;"));
    ASSERT_EQ(identity.size(), 1u);
    ASSERT_EQ(design.size(), 1u);
    ASSERT_TRUE(identity[0].gof.ran);
    ASSERT_FALSE(design[0].gof.ran);
    EXPECT_GT(design[0].bootstrap.observed, 10.0);
    EXPECT_NEAR(design[0].bootstrap.observed, identity[0].gof.chisq, 1e-4);
}

TEST(Bootstrap, RefusedForModelsThatMakeNoData) {
    for (const char* option : {"PI2", "DELTAnone"}) {
        const std::string model = std::string("MODEL PHI(sex) P(sex) PI(.) ") +
                                  (std::string(option) == "PI2" ? "DLTA(.) PI2;" : "DELTAnone;");
        textrun refused = runtext(dipperscript("BOOTSTRAP=10", model));
        EXPECT_EQ(refused.status, 1) << option;
        EXPECT_NE(refused.err.find("BOOTSTRAP: model M uses " + std::string(option) + ":"), std::string::npos)
            << option << "\n"
            << refused.err;
        EXPECT_NE(refused.err.find("defines no process that makes data"), std::string::npos) << option;
        EXPECT_EQ(runtext(dipperscript("", model)).status, 0) << option;
    }
}

}  // namespace
