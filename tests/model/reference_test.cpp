// The fast forms of the likelihood against the straightforward ones kept in tests/support
// (reference.h), bit for bit: ss, which passes over zero design entries, and est, which evaluates
// each real parameter once per call and walks the cells whose survival depends on their
// covariates in copies laid out in the walk's order. Random models with wide sparse designs,
// shared and repeated real parameters, coefficients that are not finite, covariates distinct or
// shared, covariates the lines do not carry, many cohorts; the model changed between calls; the
// faults. And the walk's copies as encode lays them out.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/reference.h"
#include "support/support.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double notanumber = std::numeric_limits<double>::quiet_NaN();

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Equal to the last bit, the sign of zero included, or both not a number. Which of two operands
// that are not numbers a sum passes on is the compiler's choice (it may commute the operands), so
// the sign and payload of a result that is not a number are not the program's to keep.
bool samebits(double a, double b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }
#define EXPECT_SAMEBITS(a, b) EXPECT_PRED2(samebits, a, b)

double uniform(std::mt19937& rng, double a, double b) { return a + (b - a) * (rng() / 4294967296.0); }

// A coefficient: mostly ordinary, sometimes a zero of either sign, very large or not finite.
double coefficient(std::mt19937& rng, bool nonfinite) {
    switch (rng() % 16) {
    case 0: return 0.0;
    case 1: return -0.0;
    case 2: return 1e308 * (rng() % 2 ? 1 : -1);
    case 3: return nonfinite ? (rng() % 2 ? inf : -inf) : 0.5;
    case 4: return nonfinite ? notanumber : -0.25;
    default: return uniform(rng, -1.5, 1.5);
    }
}

// A design entry: mostly 0 (either sign), sometimes a coefficient or covariate code (1..codes).
double designentry(std::mt19937& rng, int codes) {
    switch (rng() % 12) {
    case 0: return uniform(rng, -2, 2);
    case 1: return 1.0;
    case 2: return codes > 0 ? -101.0 - static_cast<double>(rng() % codes) : 0.0;
    case 3: return -0.0;
    default: return 0.0;
    }
}

struct Config {
    const char* name;
    Link itrans;
    DeltaOption dltaopt;
    PiOption piopt;
    int columns;        // design columns (0: identity design)
    int covs;           // covariates each line carries
    int codes;          // covariate codes the survival rows may name (beyond covs: +0 in every cell)
    bool shared;        // covariates from a few values
    bool nonfinite;     // working vectors with coefficients that are not finite
};

// A random study of T occasions (every cohort listed, histories repeated) and a model of reals
// real parameters over the given design columns: survival rows 1..4 may name covariates, PIM
// entries share real parameters and fixed constants.
void randommodel(RunState& st, std::mt19937& rng, const Config& cfg, int T = 7, int lines = 90) {
    const std::string letters = "MFUUmfu0";
    std::vector<Line> listed;
    for (int n = 0; n < lines; ++n) {
        int c = 1 + static_cast<int>(rng() % T);
        std::string h(T, '0');
        h[c - 1] = letters[rng() % 6];
        for (int t = c + 1; t <= T; ++t)
            if (rng() % 2) h[t - 1] = letters[rng() % letters.size()];
        std::vector<double> covs;
        for (int q = 0; q < cfg.covs; ++q)
            covs.push_back(cfg.shared ? 0.5 * (rng() % 3) : rng() % 9 == 0 ? -0.0 : uniform(rng, -1, 2));
        listed.push_back({h, static_cast<double>(rng() % 20), covs});
    }
    listed.push_back(listed[5]);  // a history listed twice
    loadstudy(st, T, listed);

    Structure& model = st.model;
    const int survival = 4, reals = 12;
    auto pick = [&](int lo, int hi) {
        if (rng() % 8 == 0) return -static_cast<int>(rng() % 3);  // fixed constants 0, 1, 0.9
        return lo + static_cast<int>(rng() % (hi - lo + 1));
    };
    for (auto& row : model.jsrv) {
        row.assign(T - 1, 0);
        for (int& v : row) v = pick(1, survival);
    }
    for (auto& row : model.jp) {
        row.assign(T - 1, 0);
        for (int& v : row) v = pick(survival + 1, reals);
    }
    model.jpi.assign(T, 0);
    for (int& v : model.jpi) v = pick(survival + 1, reals);
    for (auto& row : model.jdlta) {
        row.assign(T, 0);
        for (int& v : row) v = pick(survival + 1, reals);
    }
    if (cfg.dltaopt == DeltaOption::none)
        for (auto& row : model.jdlta) row.clear();
    model.piopt = cfg.piopt;
    model.dltaopt = cfg.dltaopt;
    model.fix[1] = 0.0;
    model.fix[2] = 1.0;
    model.fix[3] = 0.9;
    st.lik.itrans = cfg.itrans;
    st.lik.debug = 0;
    if (st.rep.out == stdout) st.rep.out = quiet();
    model.nreal = model.nrows = reals;
    if (cfg.columns > 0) {
        model.idmat = Design::matrix;
        model.ncols = st.lik.nest = cfg.columns;
        model.desmat.assign(reals + 1, std::vector<double>(cfg.columns + 1, 0.0));
        for (int r = 1; r <= reals; ++r)
            for (int c = 1; c <= cfg.columns; ++c) model.desmat[r][c] = designentry(rng, r <= survival ? cfg.codes : 0);
        if (cfg.codes > 0) {
            model.desmat[1][cfg.columns] = -100.0 - cfg.codes;  // the last code, in the last column
            model.jsrv[0][0] = 1;
        }
    } else {
        model.idmat = Design::identity;
        model.ncols = st.lik.nest = reals;
        model.desmat.assign(reals + 1, std::vector<double>(reals + 1, 0.0));
    }
    st.lik.par.assign(std::max(reals, model.ncols) + 1, 0.0);
}

std::vector<double> workingvector(std::mt19937& rng, const Config& cfg, int n) {
    std::vector<double> v(n + 1, 0.0);
    for (int i = 1; i <= n; ++i)
        v[i] = cfg.itrans == Link::none ? uniform(rng, 0.02, 0.98) : coefficient(rng, cfg.nonfinite);
    return v;
}

// est and reference::est from copies of lik: the same value, cell probabilities, chi and count.
void samelikelihood(const Likelihood& lik, Report& rep, const std::vector<double>& v) {
    Likelihood fast = lik, slow = lik;
    double got = est(fast, rep, v), expected = reference::est(slow, rep, v);
    EXPECT_SAMEBITS(got, expected);
    const Study& study = *lik.study;
    for (int c = 1; c <= study.ncoht; ++c)
        for (int j = 1; j <= study.nclass[c]; ++j) EXPECT_SAMEBITS(fast.p[c][j], slow.p[c][j]) << " cell " << c << "," << j;
    for (int g = 0; g < 2; ++g)
        for (int t = 0; t < study.nyrs; ++t) EXPECT_SAMEBITS(fast.chi[g][t], slow.chi[g][t]) << " chi " << g << "," << t;
    EXPECT_EQ(fast.nfcalls, slow.nfcalls);
}

}  // namespace

// ss sums only the design entries that can change the linear predictor: on random sparse rows of
// every width around the block size, with zeros of either sign, covariates, very large and
// non-finite coefficients, under every link, it gives reference::ss's bits.
TEST(ss, EqualsTheFullSumBitForBit) {
    std::mt19937 rng(2024);
    RunState st;
    loadstudy(st, 3, {{"M00", 1, {0.75, -2.5, 0.0}}, {"0F0", 2, {1e300, -0.0, 3.0}}});
    Structure& model = st.model;
    const Link links[] = {Link::logit, Link::sine, Link::absfrac};
    int compared = 0, notanumber = 0;
    for (int columns : {1, 7, 8, 9, 16, 23, 40}) {
        const int rows = 30;
        model.idmat = Design::matrix;
        model.nreal = model.nrows = rows;
        model.ncols = columns;
        model.desmat.assign(rows + 1, std::vector<double>(columns + 1, 0.0));
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c) model.desmat[r][c] = r % 5 == 0 ? 0.0 : designentry(rng, 3);
        model.desmat[rows][columns] = inf;  // entries that are not finite count too
        model.desmat[rows - 1][1] = notanumber;
        for (int round = 0; round < 40; ++round) {
            st.lik.par.assign(columns + 1, 0.0);
            for (int c = 1; c <= columns; ++c) st.lik.par[c] = coefficient(rng, round % 2 == 1);
            st.lik.itrans = links[round % 3];
            for (int r = 1; r <= rows; ++r)
                for (auto [c, j] : {std::pair{1, 1}, std::pair{2, 1}}) {
                    double got = ss(st.lik, r, c, j), expected = reference::ss(st.lik, r, c, j);
                    EXPECT_SAMEBITS(got, expected) << " row " << r << " of " << columns << " columns, round " << round;
                    ++compared;
                    notanumber += std::isnan(expected);
                }
        }
    }
    EXPECT_GT(notanumber, 100);  // coefficients that are not finite met zero entries
    EXPECT_LT(notanumber, compared / 2);
}

// est against reference::est on random models: every link, the delta and pi options, identity and
// wide sparse designs, covariates distinct, shared or beyond those the lines carry, working
// vectors with zeros, huge and non-finite entries.
TEST(est, EqualsTheReferenceBitForBit) {
    const Link none = Link::none, sine = Link::sine, logit = Link::logit, absfrac = Link::absfrac;
    const DeltaOption each = DeltaOption::each, delta2 = DeltaOption::delta2, nodelta = DeltaOption::none;
    const PiOption all = PiOption::all, pi2 = PiOption::pi2;
    const Config configs[] = {
        {"no link identity", none, each, all, 0, 0, 0, false, false},
        {"logit identity, DELTA2", logit, delta2, all, 0, 1, 0, false, true},
        {"logit design without covariates", logit, each, all, 11, 0, 0, false, true},
        {"sine design, distinct covariates", sine, each, all, 9, 3, 3, false, false},
        {"logit design, distinct covariates, non-finite", logit, each, pi2, 17, 2, 2, false, true},
        {"logit design, shared covariates", logit, delta2, all, 8, 2, 2, true, false},
        {"fractional part design, codes beyond the lines", absfrac, nodelta, all, 13, 2, 5, false, true},
        {"logit design, lines without covariates", logit, each, all, 10, 0, 3, false, false},
        {"sine design, shared, codes beyond, PI2, DELTAnone", sine, nodelta, pi2, 24, 1, 4, true, true},
    };
    unsigned seed = 500;
    for (const Config& cfg : configs) {
        SCOPED_TRACE(cfg.name);
        for (int T : {4, 9}) {
            std::mt19937 rng(seed++);
            RunState st;
            randommodel(st, rng, cfg, T, T * 20);
            bool walked = false;
            for (int round = 0; round < 5; ++round) {
                // Last, finite coefficients but in the last column, which names the last covariate
                // code in survival row 1.
                Config finite = cfg;
                finite.nonfinite = round < 4 && cfg.nonfinite;
                std::vector<double> v = workingvector(rng, finite, st.lik.nest);
                if (round == 4 && cfg.nonfinite) v[st.lik.nest] = -inf;
                samelikelihood(st.lik, st.rep, v);
                est(st.lik, st.rep, v);
                for (int g = 0; g < 2; ++g)
                    for (int t = 1; t < T; ++t) walked = walked || st.lik.estdep[g][t];
            }
            EXPECT_EQ(walked, cfg.codes > 0);  // the covariate walk was taken
        }
    }
}

// Nothing that est keeps from one call to the next outlives a change of the model: the design
// changed in place (a zero made an entry, a covariate taken out, a row emptied), the link, the
// fixed constants, the PIMs and the design's width, each followed by an evaluation on the same
// likelihood.
TEST(est, FollowsTheModelFromCallToCall) {
    std::mt19937 rng(91);
    const Config cfg{"logit design", Link::logit, DeltaOption::each, PiOption::all, 12, 2, 2, false, false};
    RunState st;
    randommodel(st, rng, cfg);
    Structure& model = st.model;
    const std::function<void()> changes[] = {
        [&] {},
        [&] { model.jp[0][0] = 5, model.desmat[5][3] = 0.75; },
        [&] {
            for (int r = 1; r <= 4; ++r)
                for (int c = 1; c <= model.ncols; ++c)
                    if (model.desmat[r][c] < -100) model.desmat[r][c] = 0.5;
        },
        [&] { model.jpi[0] = 6, model.desmat[6].assign(model.ncols + 1, 0.0); },
        [&] { model.jsrv[0][0] = 1, model.desmat[1][2] = -102; },
        [&] { st.lik.itrans = Link::sine; },
        [&] { model.fix[3] = 0.25; },
        [&] { std::swap(model.jp[0], model.jp[1]); },
        [&] { model.jsrv[1][0] = model.jdlta[0][0]; },
        [&] {
            model.ncols = st.lik.nest = 5;  // the design narrowed, the rest of each row not read
        },
        [&] { st.lik.itrans = Link::none, model.idmat = Design::identity; },
    };
    int step = 0;
    for (const auto& change : changes) {
        SCOPED_TRACE("change " + std::to_string(step++));
        change();
        std::vector<double> v = workingvector(rng, cfg, st.lik.nest);
        if (st.lik.itrans == Link::none)
            for (int i = 1; i <= st.lik.nest; ++i) v[i] = uniform(rng, 0.1, 0.9);
        samelikelihood(st.lik, st.rep, v);
        est(st.lik, st.rep, v);
    }
}

// The faults est meets while it evaluates the real parameters stop it where the reference stops,
// with the same report.
TEST(est, FailsAsTheReferenceFails) {
    struct Case {
        const char* what;
        std::function<void(RunState&)> fault;
    };
    const Case cases[] = {
        {"a late sexing PIM value beyond the real parameters", [](RunState& st) { st.model.jdlta[1].back() = 13; }},
        {"a capture row naming no covariate", [](RunState& st) { st.model.jp[1][2] = 7, st.model.desmat[7][2] = -100.5; }},
        {"a capture row naming covariate 21", [](RunState& st) { st.model.jp[0][1] = 8, st.model.desmat[8][9] = -121; }},
        {"a real parameter without a design row", [](RunState& st) { st.model.jpi[3] = 9, st.model.desmat.resize(7); }},
        {"a survival row naming covariate 21", [](RunState& st) { st.model.jsrv[1][2] = 2, st.model.desmat[2][4] = -121; }},
        {"cells of cohort 2 without covariates", [](RunState& st) { st.model.jsrv[0][0] = 1, st.study.icov[2].resize(1); }},
    };
    const Config cfg{"logit design", Link::logit, DeltaOption::each, PiOption::all, 10, 2, 2, false, false};
    for (const Case& c : cases) {
        std::string reports[2];
        for (int ref = 0; ref < 2; ++ref) {
            Bench b;
            std::mt19937 rng(33);
            randommodel(b.st, rng, cfg);
            c.fault(b.st);
            std::vector<double> v = workingvector(rng, cfg, b.st.lik.nest);
            const std::size_t at = b.report().size();
            if (ref)
                EXPECT_TRUE(fails<FatalError>(b, [&] { reference::est(b.st.lik, b.st.rep, v); })) << c.what;
            else
                EXPECT_TRUE(fails<FatalError>(b, [&] { est(b.st.lik, b.st.rep, v); })) << c.what;
            reports[ref] = b.report().substr(at);
        }
        EXPECT_EQ(reports[0], reports[1]) << c.what;
        EXPECT_NE(reports[0].find("ERROR"), std::string::npos) << c.what << ": " << reports[0];
    }
}

// encode lays the walk out in covorder: each cell and its codes as the cohort-ordered tables hold
// them, and one covariate row per group, as wide as the last covariate that is not 0 somewhere
// (a -0 is read as 0; cells without covariates read 0).
TEST(encode, LaysTheWalkOutInCovariateOrder) {
    RunState st;
    loadstudy(st, 5,
              {{"UM0FU", 3, {1.5, 0.0, 0.0}},
               {"0U0u0", 2, {-1.0, 0.0, -0.0}},
               {"M0000", 4, {1.5}},
               {"00FmU", 1},
               {"0Fu00", 2, {-1.0}},
               {"00M0F", 1, {1.5, 0.0, 0.0}}});
    const Histories& hist = st.hist;
    ASSERT_EQ(hist.walk.size(), hist.cells.size());
    EXPECT_EQ(hist.covwidth, 1);
    const int count = static_cast<int>(hist.cells.size());
    for (int i = 0; i < count; ++i) {
        const cellpath& cell = hist.cells[hist.covorder[i]];
        const cellpath& walked = hist.walk[i];
        EXPECT_EQ(walked.cohort, cell.cohort);
        EXPECT_EQ(walked.fcap, cell.fcap);
        EXPECT_EQ(walked.lcap, cell.lcap);
        EXPECT_EQ(walked.fcapknown, cell.fcapknown);
        EXPECT_EQ(walked.sex, cell.sex);
        EXPECT_EQ(walked.ufirst, cell.ufirst);
        for (int t = 0; t < cell.lcap - cell.fcap; ++t)
            EXPECT_EQ(hist.walkcodes[walked.codes + t], hist.histcodes[cell.codes + t]) << i << " " << t;
        const int c = cell.cohort, j = hist.covorder[i] - hist.cellfirst[c] + 1;
        for (int q = 0; q < hist.covwidth; ++q)
            EXPECT_SAMEBITS(hist.walkcov[(hist.covgroup[i] - 1) * hist.covwidth + q], st.study.icov[c][j][q]);
    }
    // Groups: (-1) x 2 (-0 is 0), none, (1.5) x 3 in bit order of the rows.
    EXPECT_EQ(hist.covgroup.back(), 3);
    EXPECT_EQ(hist.walkcov.size(), 3u * 1u);
    EXPECT_EQ(hist.walkcodes.size(), hist.histcodes.size());

    RunState plain;
    loadstudy(plain, 3, {{"M0F", 2}, {"0UU", 1}});
    EXPECT_EQ(plain.hist.covwidth, 0);
    EXPECT_TRUE(plain.hist.walkcov.empty());
    EXPECT_EQ(plain.hist.walk.size(), 2u);
}
