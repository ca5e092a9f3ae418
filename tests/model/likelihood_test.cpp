// est: the worked cases by hand, all histories of a cohort summing to 1, the options PI2, DELTA2
// and DELTAnone, the probability floor, the console lines, and est equal bit for bit to the
// literal evaluation on random models with covariates (distinct or shared by many cells), fixed
// constants and every link; est failing where the literal evaluation fails; the histories as PROC
// MODEL parses them for est.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/literal.h"
#include "model/gradient.h"
#include "model/hessian.h"
#include "model/likelihood.h"
#include "model/split.h"
#include "support/support.h"

namespace {

// A separate real parameter for every PIM entry, in the reading order of the PIM block; returns
// their number.
int distinct(RunState& st) {
    int T = st.study.nyrs, next = 0;
    auto fill = [&](std::vector<int>& row, int entries) {
        row.assign(entries, 0);
        for (int& v : row) v = ++next;
    };
    for (auto& row : st.model.jsrv) fill(row, T - 1);
    for (auto& row : st.model.jp) fill(row, T - 1);
    fill(st.model.jpi, T);
    for (auto& row : st.model.jdlta) fill(row, T);
    return next;
}

// Console lines of a run state that does not capture them go nowhere, and no diagnostic dump.
void silent(RunState& st) {
    if (st.rep.out == stdout) st.rep.out = quiet();
    st.lik.debug = 0;
}

// Identity design of r real parameters taken as they stand (no link) or through link itrans.
void identity(RunState& st, int r, Link itrans) {
    Structure& model = st.model;
    model.nreal = model.nrows = model.ncols = st.lik.nest = r;
    model.idmat = Design::identity;
    st.lik.itrans = itrans;
    model.desmat.assign(r + 1, std::vector<double>(r + 1, 0.0));
    for (int q = 1; q <= r; ++q) model.desmat[q][q] = 1.0;
    st.lik.par.assign(r + 1, 0.0);
    model.fix[1] = 0.0;
    model.fix[2] = 1.0;
    silent(st);
}

// Uniform in [a, b) from the generator's raw output, the same on every library.
double uniform(std::mt19937& rng, double a, double b) { return a + (b - a) * (rng() / 4294967296.0); }

std::vector<double> randompar(std::mt19937& rng, int r, double a, double b) {
    std::vector<double> v(r + 1, 0.0);
    for (int i = 1; i <= r; ++i) v[i] = uniform(rng, a, b);
    return v;
}

// The probabilities of a model without link, read off the working vector by hand.
struct Hand {
    const Structure& m;
    int nyrs;
    const std::vector<double>& v;
    double phi(int g, int t) const { return v[m.jsrv[g][t - 1]]; }
    double p(int g, int t) const { return v[m.jp[g][t - 2]]; }
    double pi(int t) const { return v[m.jpi[t - 1]]; }
    double d(int g, int t) const { return v[m.jdlta[g][t - 1]]; }
    // Not seen again after t: dies before t + 1, or lives and is missed at t + 1 and then lost.
    double chi(int g, int t) const {
        if (t == nyrs) return 1.0;
        return 1.0 - phi(g, t) + phi(g, t) * (1.0 - p(g, t + 1)) * chi(g, t + 1);
    }
};

// Three occasions, a real parameter per entry, no link: the probabilities are the values.
struct Three {
    RunState st;
    std::vector<double> v;
    explicit Three(const std::vector<Line>& lines, int dltaopt = 0, int piopt = 0) {
        loadstudy(st, 3, lines);
        int r = distinct(st);
        std::mt19937 rng(7);
        v = randompar(rng, r, 0.05, 0.95);
        identity(st, r, Link::none);
        st.model.dltaopt = static_cast<DeltaOption>(dltaopt);
        st.model.piopt = static_cast<PiOption>(piopt);
    }
    Hand hand() const { return Hand{st.model, st.study.nyrs, v}; }
    double nll() { return est(st.lik, st.rep, v); }
    const std::vector<std::vector<double>>& p() const { return st.lik.p; }
};

TEST(est, WorkedCasesAndTheLogLikelihood) {
    Three m({{"M00", 7}, {"F0F", 3}, {"UU0", 5}, {"UM0", 2}, {"0U0", 4}});
    Hand h = m.hand();
    double m00 = h.pi(1) * h.d(0, 1) * h.chi(0, 1);
    double f0f = (1 - h.pi(1)) * h.d(1, 1) * h.phi(1, 1) * (1 - h.p(1, 2)) * h.phi(1, 2) * h.p(1, 3) * h.d(1, 3);
    double uu0 = h.pi(1) * (1 - h.d(0, 1)) * h.phi(0, 1) * h.p(0, 2) * (1 - h.d(0, 2)) * h.chi(0, 2) +
                 (1 - h.pi(1)) * (1 - h.d(1, 1)) * h.phi(1, 1) * h.p(1, 2) * (1 - h.d(1, 2)) * h.chi(1, 2);
    double um0 = h.pi(1) * (1 - h.d(0, 1)) * h.phi(0, 1) * h.p(0, 2) * h.d(0, 2) * h.chi(0, 2);
    double u2 = h.pi(2) * (1 - h.d(0, 2)) * h.chi(0, 2) + (1 - h.pi(2)) * (1 - h.d(1, 2)) * h.chi(1, 2);

    double nll = m.nll();
    const std::vector<double>& c1 = m.p()[1];
    EXPECT_NEAR(c1[1], m00, 1e-15);
    EXPECT_NEAR(c1[2], f0f, 1e-15);
    EXPECT_NEAR(c1[3], uu0, 1e-15);
    EXPECT_NEAR(c1[4], um0, 1e-15);
    EXPECT_NEAR(c1[5], 1 - (m00 + f0f + uu0 + um0), 1e-15);
    EXPECT_NEAR(m.p()[2][1], u2, 1e-15);
    EXPECT_NEAR(m.p()[2][2], 1 - u2, 1e-15);
    double ll = 7 * std::log(m00) + 3 * std::log(f0f) + 5 * std::log(uu0) + 2 * std::log(um0) + 4 * std::log(u2);
    EXPECT_NEAR(nll, -ll, 1e-12);
    for (int i = 1; i <= m.st.lik.nest; ++i) EXPECT_EQ(m.st.lik.par[i], m.v[i]);
}

// One history alone in its cohort under each option, against its probability by hand.
TEST(est, HistoriesByHandUnderTheOptions) {
    struct Case {
        const char* history;
        int dltaopt, piopt;
        std::function<double(const Hand&)> expected;
    };
    const Case cases[] = {
        // Caught once: [pi or 1 - pi] x [d or 1 - d] x chi(f), and the mixture for U.
        {"0F0", 0, 0, [](const Hand& h) { return (1 - h.pi(2)) * h.d(1, 2) * h.chi(1, 2); }},
        {"U00", 0, 0,
         [](const Hand& h) {
             return h.pi(1) * (1 - h.d(0, 1)) * h.chi(0, 1) + (1 - h.pi(1)) * (1 - h.d(1, 1)) * h.chi(1, 1);
         }},
        // M and F: the later one gives the sex, the first one still sets when it became known.
        {"MF0", 0, 0,
         [](const Hand& h) {
             return (1 - h.pi(1)) * h.d(1, 1) * h.phi(1, 1) * h.p(1, 2) * h.d(1, 2) * h.chi(1, 2);
         }},
        {"FM0", 0, 0,
         [](const Hand& h) { return h.pi(1) * h.d(0, 1) * h.phi(0, 1) * h.p(0, 2) * h.d(0, 2) * h.chi(0, 2); }},
        {"MF0", 1, 0,
         [](const Hand& h) { return (1 - h.pi(1)) * h.d(1, 1) * h.phi(1, 1) * h.p(1, 2) * h.chi(1, 2); }},
        // DELTA2: a capture after the sex is known has sexing factor 1, before it 1 - d.
        {"MU0", 0, 0,
         [](const Hand& h) {
             return h.pi(1) * h.d(0, 1) * h.phi(0, 1) * h.p(0, 2) * (1 - h.d(0, 2)) * h.chi(0, 2);
         }},
        {"MU0", 1, 0, [](const Hand& h) { return h.pi(1) * h.d(0, 1) * h.phi(0, 1) * h.p(0, 2) * h.chi(0, 2); }},
        {"UMU", 1, 0,
         [](const Hand& h) {
             return h.pi(1) * (1 - h.d(0, 1)) * h.phi(0, 1) * h.p(0, 2) * h.d(0, 2) * h.phi(0, 2) * h.p(0, 3);
         }},
        // PI2: known sex carries no pi, never sexed still does.
        {"M00", 0, 2, [](const Hand& h) { return h.d(0, 1) * h.chi(0, 1); }},
        {"0FU", 1, 2, [](const Hand& h) { return h.d(1, 2) * h.phi(1, 2) * h.p(1, 3); }},
        {"U00", 0, 2,
         [](const Hand& h) {
             return h.pi(1) * (1 - h.d(0, 1)) * h.chi(0, 1) + (1 - h.pi(1)) * (1 - h.d(1, 1)) * h.chi(1, 1);
         }},
        // Lower-case codes are captures that neither sex the animal nor count as U.
        {"Mm0", 0, 0,
         [](const Hand& h) { return h.pi(1) * h.d(0, 1) * h.phi(0, 1) * h.p(0, 2) * h.d(0, 2) * h.chi(0, 2); }},
        {"u0u", 0, 0,
         [](const Hand& h) {
             return h.pi(1) * (1 - h.d(0, 1)) * h.phi(0, 1) * (1 - h.p(0, 2)) * h.phi(0, 2) * h.p(0, 3) *
                        (1 - h.d(0, 3)) +
                    (1 - h.pi(1)) * (1 - h.d(1, 1)) * h.phi(1, 1) * (1 - h.p(1, 2)) * h.phi(1, 2) * h.p(1, 3) *
                        (1 - h.d(1, 3));
         }},
    };
    for (const Case& c : cases) {
        Three m({{c.history, 1}}, c.dltaopt, c.piopt);
        double expected = c.expected(m.hand());
        int cohort = m.st.study.ncoht;
        double nll = m.nll();
        SCOPED_TRACE(std::string(c.history) + " dltaopt " + std::to_string(c.dltaopt) + " piopt " +
                     std::to_string(c.piopt));
        EXPECT_NEAR(m.p()[cohort][1], expected, 1e-15);
        EXPECT_NEAR(m.p()[cohort][2], 1 - expected, 1e-15);
        EXPECT_NEAR(nll, -std::log(expected), 1e-13);
    }
}

TEST(est, DeltaNoneNormalisesTheListedHistories) {
    Three m({{"M00", 3}, {"U0U", 2}, {"FF0", 6}}, 2);
    for (auto& row : m.st.model.jdlta) row.clear();  // never read under DELTAnone
    Hand h = m.hand();
    double m00 = h.pi(1) * h.chi(0, 1);
    double u0u = h.pi(1) * h.phi(0, 1) * (1 - h.p(0, 2)) * h.phi(0, 2) * h.p(0, 3) +
                 (1 - h.pi(1)) * h.phi(1, 1) * (1 - h.p(1, 2)) * h.phi(1, 2) * h.p(1, 3);
    double ff0 = (1 - h.pi(1)) * h.phi(1, 1) * h.p(1, 2) * h.chi(1, 2);
    double sum = m00 + u0u + ff0;
    double nll = m.nll();
    EXPECT_NEAR(m.p()[1][1], m00 / sum, 1e-15);
    EXPECT_NEAR(m.p()[1][2], u0u / sum, 1e-15);
    EXPECT_NEAR(m.p()[1][3], ff0 / sum, 1e-15);
    EXPECT_EQ(m.p()[1][4], 0.0);  // the complement cell
    EXPECT_NEAR(nll, -(3 * std::log(m00 / sum) + 2 * std::log(u0u / sum) + 6 * std::log(ff0 / sum)), 1e-13);
}

// Every history a cohort can produce: captures after the first in any pattern, each coded by the
// animal's sex letter or U (at least one sex letter), plus the patterns coded U throughout. With
// consistent set, a capture after the sex is known carries the sex letter only (DELTA2 gives it
// sexing factor 1, so one code stands for it).
std::vector<std::string> allhistories(int nyrs, bool consistent) {
    std::set<std::string> all;
    for (int c = 1; c <= nyrs; ++c)
        for (int mask = 0; mask < (1 << (nyrs - c)); ++mask) {
            std::vector<int> caught = {c};
            for (int t = c + 1; t <= nyrs; ++t)
                if (mask >> (t - c - 1) & 1) caught.push_back(t);
            int n = static_cast<int>(caught.size());
            for (char letter : {'M', 'F'})
                for (int code = 0; code < (1 << n); ++code) {  // bit set: the sex letter
                    std::string h(nyrs, '0');
                    bool known = false, fits = true;
                    for (int q = 0; q < n; ++q) {
                        bool sexed = code >> q & 1;
                        if (consistent && known && !sexed) fits = false;
                        known = known || sexed;
                        h[caught[q] - 1] = sexed ? letter : 'U';
                    }
                    if (fits) all.insert(h);
                }
        }
    return {all.begin(), all.end()};
}

TEST(est, AllHistoriesOfACohortSumToOne) {
    struct Case {
        int nyrs, dltaopt;
        unsigned seed;
    };
    for (Case c : {Case{2, 0, 1}, Case{3, 0, 2}, Case{4, 0, 3}, Case{5, 0, 4}, Case{4, 1, 5}, Case{5, 1, 6}}) {
        std::vector<Line> lines;
        for (const std::string& h : allhistories(c.nyrs, c.dltaopt == 1)) lines.push_back({h, 1});
        RunState st;
        loadstudy(st, c.nyrs, lines);
        int r = distinct(st);
        std::mt19937 rng(c.seed);
        std::vector<double> v = randompar(rng, r, -2.5, 2.5);
        identity(st, r, Link::logit);
        st.model.dltaopt = static_cast<DeltaOption>(c.dltaopt);
        est(st.lik, st.rep, v);
        const std::vector<int>& nclass = st.study.nclass;
        for (int cohort = 1; cohort <= c.nyrs; ++cohort) {
            double sum = 0;
            for (int j = 1; j < nclass[cohort]; ++j) sum += st.lik.p[cohort][j];
            EXPECT_NEAR(sum, 1.0, 1e-14) << "nyrs " << c.nyrs << " dltaopt " << c.dltaopt << " cohort " << cohort;
            EXPECT_NEAR(st.lik.p[cohort][nclass[cohort]], 0.0, 1e-14);
        }
    }
}

TEST(est, ZeroProbabilityEntersAsTheFloor) {
    for (int nsig : {9, 4}) {
        Three m({{"MM0", 2}, {"M00", 5}});
        m.st.model.jsrv[0][0] = 0;  // male survival from 1 to 2 fixed at 0.0
        m.st.lik.nsig = nsig;
        Hand h = m.hand();
        double m00 = h.pi(1) * h.d(0, 1) * 1.0;  // chi(1) is 1 when survival is 0
        double nll = m.nll();
        EXPECT_EQ(m.p()[1][1], 0.0);
        EXPECT_NEAR(nll, -(2 * std::log(std::pow(10.0, -nsig)) + 5 * std::log(m00)), 1e-12) << nsig;
    }
}

TEST(est, CohortZeroIsNeverVisited) {
    Three m({{"000", 4}, {"M0M", 1}});
    m.st.lik.p[0][1] = 123.0;
    double nll = m.nll();
    EXPECT_EQ(m.p()[0][1], 123.0);
    EXPECT_NEAR(nll, -std::log(m.p()[1][1]), 1e-15);
}

TEST(est, ConsoleLinesAndTheDiagnosticDump) {
    Bench b;
    loadstudy(b.st, 3, {{"M00", 7, {1.5}}, {"U0M", 2}, {"0U0", 4, {-2}}});
    int r = distinct(b.st);
    std::mt19937 rng(11);
    std::vector<double> v = randompar(rng, r, -1, 1);
    identity(b.st, r, Link::logit);
    b.st.lik.debug = 1;
    Likelihood& lik = b.st.lik;
    Report& rep = b.st.rep;
    // What PROC MODEL wrote comes before.
    const std::size_t outat = b.out().size(), reportat = b.report().size();
    auto out = [&] { return b.out().substr(outat); };
    auto report = [&] { return b.report().substr(reportat); };

    double first = est(lik, rep, v);
    const std::vector<int>& jpi = b.st.model.jpi;
    char expected[400];
    std::snprintf(expected, sizeof expected, "nsig=9\nnyrs,ncoht,piopt,dltaopt=3,2,0,0\npi= %f %f %f\n1 %f\n",
                  ss(lik, jpi[0], 1, 1), ss(lik, jpi[1], 1, 1), ss(lik, jpi[2], 1, 1), -first);
    EXPECT_EQ(out(), expected);
    EXPECT_EQ(lik.dumped, std::vector<Link>{Link::logit});  // the dump's report part is the fit's to show

    // The second call still says nsig (the count was 1 before it); the third says nothing.
    est(lik, rep, v);
    est(lik, rep, v);
    EXPECT_EQ(out(), std::string(expected) + "nsig=9\n");
    EXPECT_EQ(lik.dumped, std::vector<Link>{Link::logit});
    EXPECT_EQ(report(), "");

    // Calls 257, 513, ... write the count and the log-likelihood.
    lik.nfcalls = 256;
    double again = est(lik, rep, v);
    char line[100];
    std::snprintf(line, sizeof line, "257 %f\n", -again);
    EXPECT_EQ(out(), std::string(expected) + "nsig=9\n" + line);
    EXPECT_EQ(lik.nfcalls, 257);
}

// A PIM value beyond the model is the script's fault. Tables short of what the data need, and
// histories PROC MODEL would not have filed, are internal errors: of est, or of encode when the
// histories are parsed.
TEST(est, FatalInputs) {
    struct Case {
        const char* what;
        std::function<void(RunState&)> setup;
        bool encodes;          // the fault is met by encode, not est
        const char* expected;  // what the report gets
    };
    const Case cases[] = {
        {"PIM value beyond the real parameters", [](RunState& st) { st.model.jp[1][0] = st.model.nreal + 1; }, false,
         "\n *** ERROR: S(I) IN CELL PROBABILITY WITH I>NPAR (18>17)\n"},
        {"DLTA row unset under DELTA2",
         [](RunState& st) { st.model.dltaopt = DeltaOption::delta2, st.model.jdlta[0].clear(); }, false,
         "\n *** INTERNAL ERROR in est: DLTA PIM of sex 0 holds 0 values, NYRS=3 needs 3\n"},
        {"capture PIM too short", [](RunState& st) { st.model.jp[0].pop_back(); }, false,
         "\n *** INTERNAL ERROR in est: P PIM of sex 0 holds 1 values, NYRS=3 needs 2\n"},
        {"histories parsed from another study", [](RunState& st) { st.hist.cells.pop_back(); }, false,
         "\n *** INTERNAL ERROR in est: the parsed histories are not those of the study\n"},
        {"history shorter than NYRS", [](RunState& st) { st.study.caphis[1][1] = "M0"; }, true,
         "\n *** INTERNAL ERROR in encode: capture history M0 of cohort 1 is shorter than NYRS=3\n"},
        {"history without a capture", [](RunState& st) { st.study.caphis[1][1] = "000"; }, true,
         "\n *** INTERNAL ERROR in encode: capture history 000 of cohort 1 has no capture\n"},
    };
    for (const Case& c : cases) {
        Bench b;
        loadstudy(b.st, 3, {{"M00", 1}, {"0F0", 1}});
        int r = distinct(b.st);
        std::vector<double> v(r + 1, 0.0);
        identity(b.st, r, Link::logit);
        c.setup(b.st);
        const std::size_t at = b.report().size();
        bool internal = false, fatal = false;
        try {
            if (c.encodes)
                encode(b.st.study);
            else
                est(b.st.lik, b.st.rep, v);
        } catch (const InternalError& e) {
            internal = true;
            writefault(b.st.rep, e);
        } catch (const FatalError& e) {
            fatal = true;
            writefault(b.st.rep, e);
        }
        bool internalexpected = std::string(c.expected).find("INTERNAL") != std::string::npos;
        EXPECT_EQ(internal, internalexpected) << c.what;
        EXPECT_EQ(fatal, !internalexpected) << c.what;
        EXPECT_EQ(b.report().substr(at), c.expected) << c.what;
    }
}

// A random model over six occasions: survival rows 1..4 (with covariates in the design), the other
// probabilities rows 5..10, fixed constants here and there, random histories with covariates.
struct Config {
    const char* name;
    Link itrans;
    bool design;
    PiOption piopt;
    DeltaOption dltaopt;
    bool shared = false;  // covariates from a few values, so that many cells share them
    bool animal = false;  // the sex recorded per animal, and some cells lost on capture
    int lines = 60;       // history lines
    bool plain = false;   // a design without covariates: no survival depends on the cell
};

void randommodel(RunState& st, std::mt19937& rng, const Config& cfg) {
    const int T = 6, survival = 4, reals = 10, columns = 6;
    const std::string codes = "MFUUmfu0";
    std::vector<Line> lines;
    for (int n = 0; n < cfg.lines; ++n) {
        int c = 1 + static_cast<int>(rng() % T);
        std::string h(T, '0');
        h[c - 1] = codes[rng() % 6];
        for (int t = c + 1; t <= T; ++t)
            if (rng() % 2) h[t - 1] = codes[rng() % codes.size()];
        double count = rng() % 20;
        if (cfg.shared)
            lines.push_back({h, count, {0.5 * (rng() % 3), 1.0 * (rng() % 2), -1.0}});
        else
            lines.push_back({h, count, {uniform(rng, -1, 1), uniform(rng, 0, 2), uniform(rng, -2, 0)}});
    }
    lines.push_back(lines[3]);  // a history listed twice
    loadstudy(st, T, lines);
    if (cfg.animal) {
        // Every third cell lost on capture; the histories read again as the likelihood reads them.
        st.study.sexrecord = SexRecord::animal;
        st.study.lost.assign(st.study.obs.size(), {});
        for (std::size_t c = 0; c < st.study.obs.size(); ++c) {
            st.study.lost[c].assign(st.study.obs[c].size(), 0);
            for (std::size_t j = 1; j < st.study.obs[c].size(); ++j) st.study.lost[c][j] = rng() % 3 == 0;
        }
        st.hist = encode(st.study);
    }

    Structure& model = st.model;
    auto pick = [&](int lo, int hi, const std::vector<int>& constants) {
        if (rng() % 8 == 0) return constants[rng() % constants.size()];
        return lo + static_cast<int>(rng() % (hi - lo + 1));
    };
    for (auto& row : model.jsrv) {
        row.assign(T - 1, 0);
        for (int& v : row) v = pick(1, survival, {-1, -2, 0});
    }
    for (auto& row : model.jp) {
        row.assign(T - 1, 0);
        for (int& v : row) v = pick(survival + 1, reals, {-1, -3, 0});
    }
    model.jpi.assign(T, 0);
    for (int& v : model.jpi) v = pick(survival + 1, reals, {-3});
    for (auto& row : model.jdlta) {
        row.assign(T, 0);
        for (int& v : row) v = pick(survival + 1, reals, {-1, -3, 0});
    }
    if (cfg.dltaopt == DeltaOption::none)
        for (auto& row : model.jdlta) row.clear();
    model.piopt = cfg.piopt;
    model.dltaopt = cfg.dltaopt;
    model.fix[1] = 0.0;
    model.fix[2] = 1.0;
    model.fix[3] = 0.9;
    model.fix[4] = 0.35;
    st.lik.itrans = cfg.itrans;
    silent(st);
    model.nreal = model.nrows = reals;
    if (cfg.design) {
        model.idmat = Design::matrix;
        model.ncols = st.lik.nest = columns;
        model.desmat.assign(reals + 1, std::vector<double>(columns + 1, 0.0));
        for (int r = 1; r <= reals; ++r)
            for (int c = 1; c <= columns; ++c)
                if (rng() % 3) model.desmat[r][c] = uniform(rng, -1, 1);
        if (!cfg.plain) {
            model.desmat[1][2] = -101;  // survival rows 1, 3 and 4 name covariates, row 2 does not
            model.desmat[3][5] = -102;
            model.desmat[3][6] = -103;
            model.desmat[4][1] = -101;
        }
        model.desmat[7][3] = -100;  // an ordinary coefficient
    } else {
        model.idmat = Design::identity;
        model.ncols = st.lik.nest = reals;
        model.desmat.assign(reals + 1, std::vector<double>(reals + 1, 0.0));
    }
    st.lik.par.assign(std::max(reals, model.ncols) + 1, 0.0);
}

TEST(est, EqualsTheLiteralEvaluationBitForBit) {
    const Link none = Link::none, sine = Link::sine, logit = Link::logit, absfrac = Link::absfrac;
    const PiOption all = PiOption::all, pi2 = PiOption::pi2;
    const DeltaOption each = DeltaOption::each, delta2 = DeltaOption::delta2, nodelta = DeltaOption::none;
    const Config configs[] = {
        {"logit identity", logit, false, all, each},
        {"no link identity, PI2, DELTAnone", none, false, pi2, nodelta},
        {"sine design", sine, true, all, each},
        {"fractional part design, DELTA2", absfrac, true, all, delta2},
        {"logit design", logit, true, all, each},
        {"logit design, PI2, DELTA2", logit, true, pi2, delta2},
        {"logit design, DELTAnone", logit, true, all, nodelta},
        {"sine identity, PI2", sine, false, pi2, each},
        {"logit design, shared covariates", logit, true, all, each, true},
        {"sine design, shared covariates, PI2, DELTA2", sine, true, pi2, delta2, true},
        {"per animal, losses: logit identity", logit, false, all, each, false, true},
        {"per animal, losses: no link identity, PI2, DELTA2", none, false, pi2, delta2, false, true},
        {"per animal, losses: logit design, DELTAnone", logit, true, all, nodelta, false, true},
        {"per animal, losses: sine design, shared covariates, PI2", sine, true, pi2, each, true, true},
        {"per animal, losses: logit design, shared covariates, DELTA2", logit, true, all, delta2, true, true},
    };
    unsigned seed = 100;
    for (const Config& cfg : configs) {
        SCOPED_TRACE(cfg.name);
        std::mt19937 rng(seed++);
        RunState st;
        randommodel(st, rng, cfg);
        Likelihood& lik = st.lik;
        bool anydependent = false;
        for (int round = 0; round < 3; ++round) {
            // Without a link the working parameters are the probabilities themselves.
            std::vector<double> v =
                cfg.itrans == none ? randompar(rng, lik.nest, 0.02, 0.98) : randompar(rng, lik.nest, -1.5, 1.5);
            Likelihood literal = lik;
            double expected = literal_est(literal, st.rep, v);
            double got = est(lik, st.rep, v);
            EXPECT_EQ(got, expected);
            for (int c = 1; c <= st.study.ncoht; ++c)
                for (int j = 1; j <= st.study.nclass[c]; ++j) EXPECT_EQ(lik.p[c][j], literal.p[c][j]) << c << " " << j;
            for (int g = 0; g < 2; ++g)
                for (int t = 0; t < st.study.nyrs; ++t) EXPECT_EQ(lik.chi[g][t], literal.chi[g][t]) << g << " " << t;
            EXPECT_EQ(lik.nfcalls, literal.nfcalls);
            for (int g = 0; g < 2; ++g)
                for (int t = 1; t < st.study.nyrs; ++t) anydependent = anydependent || lik.estdep[g][t];
        }
        EXPECT_EQ(anydependent, cfg.design && cfg.itrans != none);  // the per-cell path was taken
    }
}

// The exact gradient against central differences of est (two step sizes, Richardson-combined, so
// that the difference error is far below the tolerance) on the random models of every feature:
// links, covariates distinct or shared, fixed constants (0 among them, so some cells sit at the
// floor), PI2, DELTA2 and DELTAnone. The value is est's, bit for bit.
TEST(gradient, AgreesWithCentralDifferencesOnEveryFeature) {
    const Link none = Link::none, sine = Link::sine, logit = Link::logit, absfrac = Link::absfrac;
    const PiOption all = PiOption::all, pi2 = PiOption::pi2;
    const DeltaOption each = DeltaOption::each, delta2 = DeltaOption::delta2, nodelta = DeltaOption::none;
    const Config configs[] = {
        {"logit identity", logit, false, all, each},
        {"no link identity, PI2, DELTAnone", none, false, pi2, nodelta},
        {"no link identity, DELTA2", none, false, all, delta2},
        {"sine design", sine, true, all, each},
        {"fractional part design, DELTA2", absfrac, true, all, delta2},
        {"logit design", logit, true, all, each},
        {"logit design, PI2, DELTA2", logit, true, pi2, delta2},
        {"logit design, DELTAnone", logit, true, all, nodelta},
        {"sine identity, PI2", sine, false, pi2, each},
        {"logit design, shared covariates", logit, true, all, each, true},
        {"sine design, shared covariates, PI2, DELTAnone", sine, true, pi2, nodelta, true},
        {"per animal, losses: logit identity", logit, false, all, each, false, true},
        {"per animal, losses: no link identity, PI2, DELTA2", none, false, pi2, delta2, false, true},
        {"per animal, losses: logit design, DELTAnone", logit, true, all, nodelta, false, true},
        {"per animal, losses: sine design, shared covariates, PI2", sine, true, pi2, each, true, true},
        {"per animal, losses: logit design, covariates, DELTA2", logit, true, all, delta2, false, true},
    };
    unsigned seed = 300;
    for (const Config& cfg : configs) {
        SCOPED_TRACE(cfg.name);
        std::mt19937 rng(seed++);
        RunState st;
        randommodel(st, rng, cfg);
        Likelihood& lik = st.lik;
        for (int round = 0; round < 3; ++round) {
            std::vector<double> v =
                cfg.itrans == none ? randompar(rng, lik.nest, 0.1, 0.9) : randompar(rng, lik.nest, -1.2, 1.2);
            Likelihood plain = lik;
            double expected = est(plain, st.rep, v);
            std::vector<double> g;
            EXPECT_EQ(gradient(lik, st.rep, v, g), expected);
            ASSERT_EQ(g.size(), static_cast<std::size_t>(lik.nest) + 1);
            auto central = [&](int i, double h) {
                std::vector<double> x = v;
                x[i] = v[i] + h;
                double up = est(plain, st.rep, x);
                x[i] = v[i] - h;
                return (up - est(plain, st.rep, x)) / (2 * h);
            };
            double scale = 1.0;
            for (int i = 1; i <= lik.nest; ++i) scale = std::max(scale, std::fabs(g[i]));
            for (int i = 1; i <= lik.nest; ++i) {
                double h = 1e-5;
                double d = (4 * central(i, h / 2) - central(i, h)) / 3;
                EXPECT_NEAR(g[i], d, 1e-6 * scale) << "parameter " << i << " of " << lik.nest;
            }
        }
    }
}

// The exact Hessian against central differences of the exact gradient (two step sizes,
// Richardson-combined) on the random models whose cells are products of table entries: every
// link, identity and design matrices, fixed constants (0 among them, so some cells sit at the
// floor, at points clear of it), PI2, DELTA2, DELTAnone, the complement cell counted, cells lost
// on capture and the sex per animal with and without a sexing model. A model it does not cover
// (survival by covariate) is refused, h untouched; the likelihood it was given is not moved, and
// the matrix read off the tables of an evaluation at the point is the same.
TEST(hessian, AgreesWithCentralDifferencesOfTheGradient) {
    const Link none = Link::none, sine = Link::sine, logit = Link::logit, absfrac = Link::absfrac;
    const PiOption all = PiOption::all, pi2 = PiOption::pi2;
    const DeltaOption each = DeltaOption::each, delta2 = DeltaOption::delta2, nodelta = DeltaOption::none;
    struct Case {
        Config cfg;
        bool covered;
        bool complement = false;  // animals counted in each cohort's complement cell
    };
    const Case cases[] = {
        {{"logit identity", logit, false, all, each}, true},
        {{"logit identity, complement counted", logit, false, all, each}, true, true},
        {{"no link identity, PI2, DELTAnone", none, false, pi2, nodelta}, true},
        {{"no link identity, DELTA2, complement counted", none, false, all, delta2}, true, true},
        {{"sine identity, PI2", sine, false, pi2, each}, true},
        {{"sine design", sine, true, all, each, false, false, 60, true}, true},
        {{"fractional part design, DELTA2", absfrac, true, all, delta2, false, false, 60, true}, true},
        {{"logit design, PI2, DELTA2", logit, true, pi2, delta2, false, false, 60, true}, true},
        {{"logit design, DELTAnone", logit, true, all, nodelta, false, false, 60, true}, true},
        {{"per animal, losses: logit design, DELTAnone", logit, true, all, nodelta, false, true, 60, true}, true},
        {{"per animal, losses: logit identity, DELTA2", logit, false, all, delta2, false, true}, true},
        {{"per animal, losses: sine design, PI2", sine, true, pi2, each, false, true, 60, true}, true},
        {{"per animal, losses: no link identity, complement counted", none, false, all, each, false, true}, true,
         true},
        {{"logit design, covariates", logit, true, all, each}, false},
    };
    unsigned seed = 700;
    for (const Case& one : cases) {
        const Config& cfg = one.cfg;
        SCOPED_TRACE(cfg.name);
        std::mt19937 rng(seed++);
        RunState st;
        randommodel(st, rng, cfg);
        if (one.complement)
            for (int c = 1; c <= st.study.ncoht; ++c) st.study.obs[c][st.study.nclass[c]] = 3.0;
        Likelihood& lik = st.lik;
        for (int round = 0; round < 2; ++round) {
            // A point whose cells keep well clear of the floor, where the gradient jumps (cells
            // of probability 0, from a constant 0, stay at it).
            std::vector<double> v;
            for (bool clear = false; !clear;) {
                v = cfg.itrans == none ? randompar(rng, lik.nest, 0.1, 0.9) : randompar(rng, lik.nest, -1.2, 1.2);
                Likelihood probe = lik;
                est(probe, st.rep, v);
                clear = true;
                for (int c = 1; c <= st.study.ncoht; ++c)
                    for (int j = 1; j <= st.study.nclass[c]; ++j)
                        clear = clear && !(probe.p[c][j] > 1e-12 && probe.p[c][j] < 1e-6);
            }
            const int calls = lik.nfcalls;
            std::vector<std::vector<double>> h{{42.0}};
            ASSERT_EQ(hessian(lik, v, h), one.covered);
            EXPECT_EQ(lik.nfcalls, calls);
            if (!one.covered) {
                EXPECT_EQ(h, (std::vector<std::vector<double>>{{42.0}}));
                break;
            }
            ASSERT_EQ(h.size(), static_cast<std::size_t>(lik.nest) + 1);
            // Read off the tables of an evaluation at the point, the same matrix to the bit.
            Likelihood at = lik;
            est(at, st.rep, v);
            std::vector<std::vector<double>> again;
            ASSERT_TRUE(hessian(at, v, again, true));
            EXPECT_EQ(again, h);
            Likelihood plain = lik;
            auto central = [&](int i, double step) {
                std::vector<double> x = v, up, down;
                x[i] = v[i] + step;
                gradient(plain, st.rep, x, up);
                x[i] = v[i] - step;
                gradient(plain, st.rep, x, down);
                for (std::size_t k = 0; k < up.size(); ++k) up[k] = (up[k] - down[k]) / (2 * step);
                return up;
            };
            double scale = 1.0;
            for (int i = 1; i <= lik.nest; ++i)
                for (int j = 1; j <= lik.nest; ++j) scale = std::max(scale, std::fabs(h[i][j]));
            for (int i = 1; i <= lik.nest; ++i) {
                const double step = 2e-6;
                const std::vector<double> half = central(i, step / 2), whole = central(i, step);
                for (int j = 1; j <= lik.nest; ++j) {
                    EXPECT_NEAR(h[i][j], (4 * half[j] - whole[j]) / 3, 1e-6 * scale) << i << ", " << j;
                    EXPECT_EQ(h[i][j], h[j][i]) << i << ", " << j;
                }
            }
        }
    }
}

// One evaluation spread over threads: studies of several parts of cells, with covariates on
// survival (the walk by covariate group), without (the cells in order) and under DELTA2 with the
// sex per animal. The value and every cell probability are those of the plain evaluation, bit for
// bit; the gradient is the same bits on 1, 2 and 3 threads, and the plain gradient but for the
// order in which the parts' sums are added.
TEST(gradient, SpreadOverThreadsTheDigitsDoNotDependOnTheirNumber) {
    const Config configs[] = {
        {"logit design, covariates", Link::logit, true, PiOption::all, DeltaOption::each, false, false, 20000},
        {"logit identity", Link::logit, false, PiOption::all, DeltaOption::each, false, false, 20000},
        {"per animal, losses: logit design, DELTA2", Link::logit, true, PiOption::all, DeltaOption::delta2, false,
         true, 20000},
        {"no sexing model: cells normalised", Link::logit, true, PiOption::all, DeltaOption::none, false, false, 20000},
        {"no sexing model, no covariate", Link::logit, false, PiOption::all, DeltaOption::none, false, false, 20000},
    };
    unsigned seed = 500;
    for (const Config& cfg : configs) {
        SCOPED_TRACE(cfg.name);
        std::mt19937 rng(seed++);
        RunState st;
        randommodel(st, rng, cfg);
        ASSERT_GE(splitparts(static_cast<int>(st.hist.cells.size())), 3);
        const std::vector<double> v = randompar(rng, st.lik.nest, -1.2, 1.2);
        Likelihood plain = st.lik;
        std::vector<double> expected;
        const double value = gradient(plain, st.rep, v, expected);
        double scale = 1.0;
        for (int i = 1; i <= st.lik.nest; ++i) scale = std::max(scale, std::fabs(expected[i]));
        std::vector<double> first;
        for (int threads : {1, 2, 3}) {
            Split split(threads);
            Likelihood lik = st.lik;
            const SplitUse use(lik, &split);
            EXPECT_EQ(est(lik, st.rep, v), value) << threads;
            for (int c = 1; c <= st.study.ncoht; ++c)
                for (int j = 1; j <= st.study.nclass[c]; ++j)
                    ASSERT_EQ(lik.p[c][j], plain.p[c][j]) << threads << " threads, cell " << c << " " << j;
            std::vector<double> g;
            EXPECT_EQ(gradient(lik, st.rep, v, g), value);
            if (first.empty()) first = g;
            for (int i = 1; i <= lik.nest; ++i) {
                EXPECT_EQ(g[i], first[i]) << threads << " threads, parameter " << i;
                EXPECT_NEAR(g[i], expected[i], 1e-12 * scale) << "parameter " << i;
            }
        }
    }
}

// Faults in the cell-dependent survival, which the PIM block reader and PROC MODEL rule out, stop
// est with the internal error the literal evaluation gives, at the same cell.
TEST(est, FailsWhereTheLiteralEvaluationFails) {
    struct Case {
        const char* what;
        std::function<void(RunState&)> fault;
    };
    const Case cases[] = {
        {"a survival row naming covariate 21", [](RunState& st) { st.model.desmat[3][6] = -121; }},
        {"a survival row naming no covariate", [](RunState& st) { st.model.desmat[1][2] = -100.5; }},
        {"cells of cohort 3 without covariates", [](RunState& st) { st.study.icov[3].resize(1); }},
    };
    for (const Case& c : cases) {
        std::string reports[2];
        for (int literal = 0; literal < 2; ++literal) {
            Bench b;
            std::mt19937 rng(77);
            randommodel(b.st, rng, {"logit design", Link::logit, true, PiOption::all, DeltaOption::each});
            c.fault(b.st);
            std::vector<double> v = randompar(rng, b.st.lik.nest, -1, 1);
            const std::size_t at = b.report().size();
            if (literal)
                EXPECT_TRUE(fails<InternalError>(b, [&] { literal_est(b.st.lik, b.st.rep, v); })) << c.what;
            else
                EXPECT_TRUE(fails<InternalError>(b, [&] { est(b.st.lik, b.st.rep, v); })) << c.what;
            reports[literal] = b.report().substr(at);
        }
        EXPECT_EQ(reports[0], reports[1]) << c.what;
        EXPECT_EQ(reports[0].rfind("\n *** INTERNAL ERROR in ss: ", 0), 0u) << c.what << ": " << reports[0];
    }
}

// PROC MODEL's histories parsed once: first and last capture, sex, first sexed occasion, the path
// codes, and the order of the cells by their covariates. est then reads those.
TEST(est, ReadsTheHistoriesAsProcModelParsedThem) {
    RunState st;
    loadstudy(st, 5,
              {{"UM0FU", 3, {1.5}}, {"0U0u0", 2, {-1}}, {"M0000", 4, {1.5}}, {"00FmU", 1}, {"0Fu00", 2, {-1}}}, 31);
    const Histories& hist = st.hist;
    ASSERT_EQ(hist.cellfirst, (std::vector<int>{0, 0, 2, 4, 5}));

    struct Parsed {
        int cohort, fcap, lcap, sex, known, ufirst;
        std::vector<int> codes;
    };
    const Parsed expected[] = {
        // UM0FU: sexed at 2, female by its last letter; after 2, F and U are 4 and 3.
        {1, 1, 5, 1, 2, 1, {2, 0, 4, 3}},
        {1, 1, 1, 0, 1, 0, {}},  // M0000
        // 0U0u0 and 0Fu00: never sexed (5 not caught, 7 another capture); u after F is 4.
        {2, 2, 4, -1, 0, 1, {5, 7}},
        {2, 2, 3, 1, 2, 0, {4}},
        {3, 3, 5, 1, 3, 0, {4, 3}},  // 00FmU: m and U come after the F that sexed it
    };
    ASSERT_EQ(hist.cells.size(), std::size(expected));
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        const cellpath& cell = hist.cells[k];
        const Parsed& e = expected[k];
        SCOPED_TRACE(k);
        EXPECT_EQ(cell.cohort, e.cohort);
        EXPECT_EQ(cell.fcap, e.fcap);
        EXPECT_EQ(cell.lcap, e.lcap);
        EXPECT_EQ(cell.sex, e.sex);
        EXPECT_EQ(cell.fcapknown, e.known);
        EXPECT_EQ(cell.ufirst, e.ufirst);
        std::vector<int> codes(hist.histcodes.begin() + cell.codes,
                               hist.histcodes.begin() + cell.codes + e.codes.size());
        EXPECT_EQ(codes, e.codes);
    }
    // Cells sharing covariates come together, in script order: 0 (cell 4), 1.5 (cells 0 and 1),
    // -1 (cells 2 and 3), rows compared by their bits, where a sign sorts last.
    EXPECT_EQ(hist.covorder, (std::vector<int>{4, 0, 1, 2, 3}));
    EXPECT_EQ(hist.covgroup, (std::vector<int>{1, 2, 2, 3, 3}));

    int r = distinct(st);
    std::mt19937 rng(5);
    std::vector<double> v = randompar(rng, r, -1.5, 1.5);
    identity(st, r, Link::logit);
    Likelihood literal = st.lik;
    double expectednll = literal_est(literal, st.rep, v);
    EXPECT_EQ(est(st.lik, st.rep, v), expectednll);
    for (int c = 1; c <= st.study.ncoht; ++c)
        for (int j = 1; j <= st.study.nclass[c]; ++j) EXPECT_EQ(st.lik.p[c][j], literal.p[c][j]) << c << " " << j;
}

}  // namespace
