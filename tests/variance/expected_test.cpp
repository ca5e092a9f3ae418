// The expected information passes over the cohorts where a parameter changes no cell and sums
// several elements side by side; the variances must be those of the plain sum over every pair,
// cohort and cell, to the last bit.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "support/support.h"
#include "variance/variance.h"

using namespace vtest;

namespace {

// Five occasions, every history, random counts; a real parameter for every PIM entry (31), so
// that each sex proportion touches one cohort and survival and capture only some.
void sextime(RunState& st, std::mt19937& rng) {
    std::vector<Line> lines;
    for (const std::string& h : allhistories(5)) lines.push_back({h, static_cast<double>(1 + rng() % 9)});
    load(st, 5, lines);
    Pims rows;
    int next = 0;
    auto fill = [&](std::vector<int>& row, int entries) {
        for (int k = 0; k < entries; ++k) row.push_back(++next);
    };
    for (int s = 0; s < 2; ++s) fill(rows.phi[s], 4);
    for (int s = 0; s < 2; ++s) fill(rows.p[s], 4);
    fill(rows.pi, 5);
    for (int s = 0; s < 2; ++s) fill(rows.dlta[s], 5);
    pims(st, rows, next, {});
    identity(st, next, Link::logit);
}

// The expected information as a plain sum over every pair, cohort and cell, from the same
// evaluations as the variance step, inverted in place as the step inverts it.
std::vector<double> plain(RunState& st, std::vector<double> ppar) {
    const Study& study = st.study;
    Likelihood& lik = st.lik;
    int nest = lik.nest;
    for (int i = 1; i <= nest; ++i) ppar[i] = ss(lik, i, 1, 1);
    lik.itrans = Link::none;
    auto cells = [&] {
        std::vector<std::vector<double>> p(study.ncoht + 1);
        for (int c = 1; c <= study.ncoht; ++c) p[c].assign(lik.p[c].begin(), lik.p[c].begin() + study.nclass[c] + 1);
        return p;
    };
    est(lik, st.rep, ppar);
    std::vector<std::vector<std::vector<double>>> q(nest + 1, cells());
    for (int i = 1; i <= nest; ++i) {
        double parval = ppar[i];
        double moved = std::fabs(parval) > 5e-05 ? parval * 0.9999 : (parval >= 0.0 ? 0.0001 : -0.0001);
        ppar[i] = moved;
        est(lik, st.rep, ppar);
        for (int c = 1; c <= study.ncoht; ++c)
            for (int k = 1; k <= study.nclass[c]; ++k) q[i][c][k] = (lik.p[c][k] - q[i][c][k]) / (parval - moved);
        ppar[i] = parval;
    }
    est(lik, st.rep, ppar);
    std::vector<std::vector<double>> prob = cells();
    std::vector<double> h((nest + 1) * (nest + 2) / 2 + 1, 0.0);
    for (int l = 1; l <= nest; ++l)
        for (int m = 1; m <= l; ++m) {
            double element = 0.0;
            for (int c = 1; c <= study.ncoht; ++c) {
                double sum = 0.0;
                for (int k = 1; k <= study.nclass[c]; ++k)
                    if (prob[c][k] > 0.0) sum = sum + q[l][c][k] * q[m][c][k] / prob[c][k];
                element = element + study.n[c] * sum;
            }
            h[l * (l - 1) / 2 + m] = element;
        }
    matinv(h, 1, nest);
    return h;
}

TEST(Varcov, ExpectedInformationEqualsThePlainSumBitForBit) {
    for (unsigned seed : {3u, 4u}) {
        std::mt19937 rng(seed), same(seed);
        Bench b, ref;
        sextime(b.st, rng);
        sextime(ref.st, same);
        std::vector<double> estimates;
        for (int i = 1; i <= b.st.lik.nest; ++i) estimates.push_back(-1.0 + 2.5 * (rng() / 4294967296.0));
        Work w = work(b.st, estimates);
        Work r = work(ref.st, estimates);

        FitResult result = runvarcov(b.st, w);
        std::vector<double> expected = plain(ref.st, r.ppar);
        int nest = b.st.lik.nest;
        ASSERT_EQ(nest, 31);
        for (int l = 1; l <= nest; ++l)
            for (int m = 1; m <= l; ++m) EXPECT_EQ(packed(w.h, l, m), expected[l * (l - 1) / 2 + m]) << l << " " << m;
        // The result keeps the matrix the report was written from.
        EXPECT_EQ(result.vc, std::vector<double>(w.h.begin(), w.h.begin() + nest * (nest + 1) / 2 + 1));
    }
}

}  // namespace
