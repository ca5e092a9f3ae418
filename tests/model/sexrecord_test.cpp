// The sex recorded per animal: the probability of every record (a capture pattern and the sex, if
// the animal was ever sexed) against the brute-force sum of the per-capture likelihood over every
// letter history consistent with it, on small studies, under each option, for identity and
// covariate-design models; the records of a cohort summing to 1; animals lost on capture against
// their cells worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "model/likelihood.h"
#include "support/support.h"

namespace {

double uniform(std::mt19937& rng, double a, double b) { return a + (b - a) * (rng() / 4294967296.0); }

// One record: a capture pattern in 0 and 1 and the sex ('M', 'F', or 'U' for never sexed), and
// the covariate that tells its cells apart.
struct Record {
    std::string pattern;
    char sex;
    double cov;
};

// Every record of a study of T occasions: each non-empty capture pattern with each sex outcome.
std::vector<Record> allrecords(int T) {
    std::vector<Record> records;
    for (int bits = 1; bits < (1 << T); ++bits) {
        std::string pattern(T, '0');
        for (int t = 0; t < T; ++t)
            if (bits & (1 << (T - 1 - t))) pattern[t] = '1';
        for (char sex : {'M', 'F', 'U'}) records.push_back({pattern, sex, 0.0});
    }
    return records;
}

// The letter histories a record stands for under the per-capture model: never sexed, U at every
// capture; sexed, each way of sexing it at one capture or more (under DELTA2, where a capture
// after the sex is known is no trial, each first sexed capture, the later ones written with the
// letter).
std::vector<std::string> consistent(const Record& r, bool delta2) {
    std::vector<int> caught;
    for (int t = 0; t < static_cast<int>(r.pattern.size()); ++t)
        if (r.pattern[t] == '1') caught.push_back(t);
    std::string base = r.pattern;
    for (int t : caught) base[t] = 'U';
    if (r.sex == 'U') return {base};
    std::vector<std::string> out;
    const int n = static_cast<int>(caught.size());
    if (delta2) {
        for (int k = 0; k < n; ++k) {
            std::string h = base;
            for (int i = k; i < n; ++i) h[caught[i]] = r.sex;
            out.push_back(h);
        }
        return out;
    }
    for (int mask = 1; mask < (1 << n); ++mask) {
        std::string h = base;
        for (int i = 0; i < n; ++i)
            if (mask & (1 << i)) h[caught[i]] = r.sex;
        out.push_back(h);
    }
    return out;
}

// The record as a per-animal cell: its sex's letter (U when never sexed) at every capture.
std::string lettered(const Record& r) {
    std::string h = r.pattern;
    for (char& c : h)
        if (c == '1') c = r.sex;
    return h;
}

struct Option {
    const char* name;
    PiOption piopt;
    DeltaOption dltaopt;
    bool design;  // a logit design whose survival rows name the covariate; else no link, identity
};

// A real parameter per PIM entry; with design, a logit design in which each real has its own
// column and survival rows also the covariate's column (its coefficient the last working
// parameter).
void setmodel(RunState& st, const Option& o) {
    const int T = st.study.nyrs;
    Structure& model = st.model;
    int next = 0;
    auto fill = [&](std::vector<int>& row, int entries) {
        row.assign(entries, 0);
        for (int& v : row) v = ++next;
    };
    for (auto& row : model.jsrv) fill(row, T - 1);
    const int survival = next;
    for (auto& row : model.jp) fill(row, T - 1);
    fill(model.jpi, T);
    for (auto& row : model.jdlta) fill(row, T);
    const int reals = next, columns = o.design ? reals + 1 : reals;
    model.piopt = o.piopt;
    model.dltaopt = o.dltaopt;
    model.nreal = model.nrows = reals;
    model.ncols = st.lik.nest = columns;
    model.idmat = o.design ? Design::matrix : Design::identity;
    model.desmat.assign(reals + 1, std::vector<double>(columns + 1, 0.0));
    for (int r = 1; r <= reals; ++r) model.desmat[r][r] = 1.0;
    if (o.design)
        for (int r = 1; r <= survival; ++r) model.desmat[r][columns] = -101;
    st.lik.itrans = o.design ? Link::logit : Link::none;
    st.lik.par.assign(columns + 1, 0.0);
    st.rep.debug = 0;
    if (st.rep.out == stdout) st.rep.out = quiet();
}

std::vector<double> values(const Option& o, int columns, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<double> v(columns + 1, 0.0);
    for (int i = 1; i <= columns; ++i) v[i] = o.design ? uniform(rng, -1.5, 1.5) : uniform(rng, 0.05, 0.95);
    if (o.design) v[columns] = 0.8;  // the covariate's slope
    return v;
}

// The probability est gives the cell of history h with covariate cov.
double cellof(const RunState& st, const std::string& h, double cov) {
    for (int c = 1; c <= st.study.ncoht; ++c)
        for (int j = 1; j < st.study.nclass[c]; ++j)
            if (st.study.caphis[c][j] == h && st.study.icov[c][j][0] == cov) return st.lik.p[c][j];
    ADD_FAILURE() << "no cell " << h;
    return NAN;
}

// Re-reads a loaded study's histories with the sex recorded per animal.
void peranimal(RunState& st) {
    st.study.sexrecord = SexRecord::animal;
    st.hist = encode(st.study);
}

}  // namespace

TEST(sexrecord, EveryRecordIsTheSumOfItsLetterHistories) {
    const Option options[] = {
        {"default sexing, identity", PiOption::all, DeltaOption::each, false},
        {"DELTA2, identity", PiOption::all, DeltaOption::delta2, false},
        {"PI2, identity", PiOption::pi2, DeltaOption::each, false},
        {"PI2 and DELTA2, identity", PiOption::pi2, DeltaOption::delta2, false},
        {"default sexing, covariate design", PiOption::all, DeltaOption::each, true},
        {"DELTA2, covariate design", PiOption::all, DeltaOption::delta2, true},
        {"PI2, covariate design", PiOption::pi2, DeltaOption::each, true},
    };
    unsigned seed = 11;
    for (int T : {3, 4}) {
        std::vector<Record> records = allrecords(T);
        for (std::size_t k = 0; k < records.size(); ++k) records[k].cov = -1.0 + 0.01 * static_cast<double>(k);
        for (const Option& o : options) {
            SCOPED_TRACE(std::string(o.name) + ", " + std::to_string(T) + " occasions");
            const bool delta2 = o.dltaopt == DeltaOption::delta2;
            std::vector<Line> letters, animals;
            for (const Record& r : records) {
                for (const std::string& h : consistent(r, delta2)) letters.push_back({h, 1, {r.cov}});
                animals.push_back({lettered(r), 1, {r.cov}});
            }
            RunState bycapture, byanimal;
            loadstudy(bycapture, T, letters);
            loadstudy(byanimal, T, animals);
            peranimal(byanimal);
            setmodel(bycapture, o);
            setmodel(byanimal, o);
            const std::vector<double> v = values(o, bycapture.lik.nest, seed++);
            est(bycapture.lik, bycapture.rep, v);
            est(byanimal.lik, byanimal.rep, v);
            for (const Record& r : records) {
                double sum = 0.0;
                for (const std::string& h : consistent(r, delta2)) sum += cellof(bycapture, h, r.cov);
                EXPECT_NEAR(cellof(byanimal, lettered(r), r.cov), sum, 1e-12) << r.pattern << " " << r.sex;
            }
            // Every record of a cohort listed: the complement takes nothing, except under PI2,
            // whose animals of known sex carry no sex proportion (and not with covariates, where
            // each record is an animal of its own kind).
            if (o.piopt == PiOption::all && !o.design) {
                for (int c = 1; c <= byanimal.study.ncoht; ++c) {
                    EXPECT_NEAR(byanimal.lik.p[c][byanimal.study.nclass[c]], 0.0, 1e-12) << "cohort " << c;
                }
            }
        }
    }
}

// Per animal, DELTA2 (sexing counts until the sex is known) and the default sexing give every record
// the same probability, bit for bit: both sum to the same closed form.
TEST(sexrecord, Delta2IsTheDefaultSexingPerAnimal) {
    std::vector<Line> lines;
    for (const Record& r : allrecords(4)) lines.push_back({lettered(r), 1.0 + r.pattern.size(), {}});
    RunState each, delta2;
    for (auto* st : {&each, &delta2}) {
        loadstudy(*st, 4, lines);
        peranimal(*st);
    }
    setmodel(each, {"default", PiOption::all, DeltaOption::each, false});
    setmodel(delta2, {"DELTA2", PiOption::all, DeltaOption::delta2, false});
    const std::vector<double> v = values({"", PiOption::all, DeltaOption::each, false}, each.lik.nest, 21);
    EXPECT_EQ(est(delta2.lik, delta2.rep, v), est(each.lik, each.rep, v));
    for (int c = 1; c <= each.study.ncoht; ++c)
        for (int j = 1; j <= each.study.nclass[c]; ++j) EXPECT_EQ(delta2.lik.p[c][j], each.lik.p[c][j]);
}

// Under DELTAnone there is no sexing process: a record is the one letter history it is written as,
// whether the sex is recorded per capture or per animal.
TEST(sexrecord, WithoutSexingARecordIsItsLetterHistory) {
    std::vector<Line> lines;
    for (const Record& r : allrecords(3)) lines.push_back({lettered(r), 1.0 + r.pattern.size(), {}});
    RunState bycapture, byanimal;
    loadstudy(bycapture, 3, lines);
    loadstudy(byanimal, 3, lines);
    peranimal(byanimal);
    const Option o{"DELTAnone", PiOption::all, DeltaOption::none, false};
    setmodel(bycapture, o);
    setmodel(byanimal, o);
    for (auto* st : {&bycapture, &byanimal})
        for (auto& row : st->model.jdlta) row.clear();
    const std::vector<double> v = values(o, bycapture.lik.nest, 5);
    EXPECT_EQ(est(byanimal.lik, byanimal.rep, v), est(bycapture.lik, bycapture.rep, v));
    for (int c = 1; c <= bycapture.study.ncoht; ++c)
        for (int j = 1; j <= bycapture.study.nclass[c]; ++j) EXPECT_EQ(byanimal.lik.p[c][j], bycapture.lik.p[c][j]);
}

// Animals not released after their last capture: their cells lose chi(l) and nothing else, by
// hand on three occasions, per capture and per animal.
TEST(sexrecord, LossesOnCaptureDropTheTermAfterTheLastCapture) {
    struct Case {
        const char* history;
        bool animal;
    };
    const Case cases[] = {{"MM0", false}, {"UU0", false}, {"0FU", false}, {"M00", false},
                          {"MM0", true},  {"U0U", true},  {"0F0", true},  {"FFF", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.history) + (k.animal ? " per animal" : " per capture"));
        RunState st;
        loadstudy(st, 3, {{k.history, 2}, {k.history, 3, {1.0}}});  // released, then lost
        st.study.lost.assign(st.study.obs.size(), {});
        for (std::size_t c = 0; c < st.study.obs.size(); ++c) st.study.lost[c].assign(st.study.obs[c].size(), 0);
        const int c = st.study.ncoht;
        st.study.lost[c][2] = 1;
        if (k.animal) st.study.sexrecord = SexRecord::animal;
        st.hist = encode(st.study);
        const Option o{"default", PiOption::all, DeltaOption::each, false};
        setmodel(st, o);
        const std::vector<double> v = values(o, st.lik.nest, 9);
        const Structure& m = st.model;
        auto phi = [&](int g, int t) { return v[m.jsrv[g][t - 1]]; };
        auto p = [&](int g, int t) { return v[m.jp[g][t - 2]]; };
        auto pi = [&](int t) { return v[m.jpi[t - 1]]; };
        auto d = [&](int g, int t) { return v[m.jdlta[g][t - 1]]; };
        auto chi = [&](int g, int t) {
            double x = 1.0;
            for (int u = 2; u >= t; --u) x = 1 - phi(g, u) + phi(g, u) * (1 - p(g, u + 1)) * x;
            return x;
        };
        // The path and closing of each history by hand, without chi(l): {released, lost}.
        double released = 0, lost = 0;
        const std::string h = k.history;
        if (h == "MM0" && !k.animal) {
            lost = pi(1) * d(0, 1) * phi(0, 1) * p(0, 2) * d(0, 2);
            released = lost * chi(0, 2);
        } else if (h == "UU0") {
            double a = pi(1) * (1 - d(0, 1)) * phi(0, 1) * p(0, 2) * (1 - d(0, 2));
            double b = (1 - pi(1)) * (1 - d(1, 1)) * phi(1, 1) * p(1, 2) * (1 - d(1, 2));
            lost = a + b;
            released = a * chi(0, 2) + b * chi(1, 2);
        } else if (h == "0FU") {
            lost = released = (1 - pi(2)) * d(1, 2) * phi(1, 2) * p(1, 3) * (1 - d(1, 3));  // chi(3) is 1
        } else if (h == "M00") {
            lost = pi(1) * d(0, 1);
            released = lost * chi(0, 1);
        } else if (h == "MM0") {
            lost = pi(1) * phi(0, 1) * p(0, 2) * (1 - (1 - d(0, 1)) * (1 - d(0, 2)));
            released = lost * chi(0, 2);
        } else if (h == "U0U") {
            lost = released = pi(1) * (1 - d(0, 1)) * phi(0, 1) * (1 - p(0, 2)) * phi(0, 2) * p(0, 3) * (1 - d(0, 3)) +
                              (1 - pi(1)) * (1 - d(1, 1)) * phi(1, 1) * (1 - p(1, 2)) * phi(1, 2) * p(1, 3) * (1 - d(1, 3));
        } else if (h == "0F0") {
            lost = (1 - pi(2)) * d(1, 2);
            released = lost * chi(1, 2);
        } else if (h == "FFF") {
            lost = released = (1 - pi(1)) * phi(1, 1) * p(1, 2) * phi(1, 2) * p(1, 3) *
                              (1 - (1 - d(1, 1)) * (1 - d(1, 2)) * (1 - d(1, 3)));
        }
        const double nll = est(st.lik, st.rep, v);
        EXPECT_NEAR(st.lik.p[c][1], released, 1e-15);
        EXPECT_NEAR(st.lik.p[c][2], lost, 1e-15);
        EXPECT_NEAR(nll, -(2 * std::log(released) + 3 * std::log(lost)), 1e-12);
    }
}
