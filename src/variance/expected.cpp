// expected: the expected (Fisher) information of the multinomial cohorts for an identity design,
// on the real scale: I(l, m) = sum over cohorts of n(c) * sum over cells k of
// dp(k)/dl * dp(k)/dm / p(k), the derivatives by forward differences of every cell probability
// (step 0.9999 of the value, or 1e-4 near 0), cells of probability 0 or less left out. The table of
// every cell for every parameter is the one table whose size the data set: above the bound of a
// run it ends the run with its allocation message. The moved evaluations and the rows of the
// matrix run side by side on the run's threads when they are many, with the same sums.
#include <algorithm>
#include <cmath>

#include "../core/alloc.h"
#include "../core/limits.h"
#include "../core/packed.h"
#include "../core/parallel.h"
#include "../core/textf.h"
#include "../model/evaluator.h"
#include "information.h"

namespace {

// What the difference quotients of one parameter are in one cohort's cells.
constexpr unsigned char zero = 0, bounded = 1, unbounded = 2;  // all zero; finite; not all finite

// kinds[i * (ncoht + 1) + c]: the kind of parameter i's quotients in cohort c, for i = 1..nest.
std::vector<unsigned char> rowkinds(const Study& study, int nest, const std::vector<double>& parpi,
                                    const std::vector<long>& first, long cells) {
    std::vector<unsigned char> kinds(static_cast<std::size_t>(nest + 1) * (study.ncoht + 1), unbounded);
    for (int i = 1; i <= nest; ++i) {
        const double* row = parpi.data() + i * cells;
        for (int c = 1; c <= study.ncoht; ++c) {
            unsigned char kind = zero;
            for (long k = first[c], end = first[c] + study.nclass[c]; k < end; ++k) {
                if (!std::isfinite(row[k])) {
                    kind = unbounded;
                    break;
                }
                if (row[k] != 0.0) kind = bounded;
            }
            kinds[static_cast<std::size_t>(i) * (study.ncoht + 1) + c] = kind;
        }
    }
    return kinds;
}

}  // namespace

void expected(Sink& sink, Likelihood& lik, std::vector<double>& h, std::vector<double>& ppar, int threads) {
    const Study& study = *lik.study;
    int nest = lik.nest;
    est(lik, sink, ppar);
    if (static_cast<int>(study.n.size()) <= study.ncoht)
        internalerror("expected", "cohort sizes hold fewer than NCOHT=" + std::to_string(study.ncoht) + " cohorts");

    // parpi holds, for every parameter, the cells of cohorts 1..ncoht one after another in
    // storage order: first the cell probabilities, then their difference quotients.
    long before = sink.tmem;
    sink.tmem += 4L * (nest + 1);
    for (int i = 0; i <= nest; ++i) {
        sink.tmem += 4L * (study.ncoht + 1);
        for (int c = 0; c <= study.ncoht && c < static_cast<int>(study.nclass.size()); ++c)
            sink.tmem += 8L * (study.nclass[c] + 1);
    }
    std::vector<long> first(study.ncoht + 1, 0);
    long cells = 0;
    for (int c = 1; c <= study.ncoht; ++c) {
        first[c] = cells;
        cells += study.nclass[c];
    }
    roomfor("parpi", 8.0 * (nest + 1.0) * static_cast<double>(cells), maxtable, "bytes");
    std::vector<double> parpi, prob;
    allocate("parpi", [&] {
        parpi.resize(static_cast<std::size_t>((nest + 1) * cells));
        prob.resize(static_cast<std::size_t>(cells));
    });
    for (int c = 1; c <= study.ncoht; ++c)
        for (int k = 1; k <= study.nclass[c]; ++k) prob[first[c] + k - 1] = lik.p[c][k];
    for (int i = 0; i <= nest; ++i) std::copy(prob.begin(), prob.end(), parpi.begin() + i * cells);

    // The moved points side by side when they are many (each row of quotients is its own).
    std::vector<Move> moves;
    for (int i = 1; i <= nest; ++i) {
        double parval = ppar[i];
        double moved;
        if (std::fabs(parval) > 5e-05)
            moved = parval * 0.9999;
        else
            moved = parval >= 0.0 ? 0.0001 : -0.0001;
        moves.push_back({i, moved});
    }
    std::vector<double> values;
    Team team(lik, sink, threads);
    team.each(ppar, moves, values, 1, [&](Likelihood& at, Sink& r, const std::vector<double>& x, int k) {
        const int i = k + 1;
        const double parval = ppar[i], moved = moves[k].va;
        const double value = est(at, r, x);
        double* row = parpi.data() + i * cells;
        for (int c = 1; c <= study.ncoht; ++c) {
            const std::vector<double>& pc = at.p[c];
            double* cell = row + first[c];
            for (int j = 1; j <= study.nclass[c]; ++j) cell[j - 1] = (pc[j] - cell[j - 1]) / (parval - moved);
        }
        return value;
    });
    est(lik, sink, ppar);
    for (int c = 1; c <= study.ncoht; ++c)
        for (int k = 1; k <= study.nclass[c]; ++k) prob[first[c] + k - 1] = lik.p[c][k];

    // A parameter leaves the cells of most cohorts unchanged (a survival those animals never
    // face, the sex proportion of another cohort): where one of the two quotient rows is all
    // zero in a cohort and the other finite, every term is a zero, the cohort's sum is +0 and
    // adding n(c) times it leaves the element as it is, so the cohort is passed over. Four
    // elements of a row are summed side by side, each in its own order of cells.
    std::vector<unsigned char> kind = rowkinds(study, nest, parpi, first, cells);
    auto status = [&](int i, int c) { return kind[static_cast<std::size_t>(i) * (study.ncoht + 1) + c]; };
    auto passover = [&](int l, int m, int c) {
        int a = status(l, c), b = status(m, c);
        return std::isfinite(study.n[c]) && ((a == zero && b != unbounded) || (b == zero && a != unbounded));
    };
    constexpr int lanes = 4;
    auto row = [&](int l) {
        const double* rowl = parpi.data() + l * cells;
        for (int m0 = 1; m0 <= l; m0 += lanes) {
            // Lanes past l repeat row m0; their sums are not stored.
            const double* rowm[lanes];
            int m[lanes];
            for (int q = 0; q < lanes; ++q) {
                m[q] = m0 + q <= l ? m0 + q : m0;
                rowm[q] = parpi.data() + m[q] * cells;
            }
            double element[lanes] = {0.0, 0.0, 0.0, 0.0};
            for (int c = 1; c <= study.ncoht; ++c) {
                if (passover(l, m[0], c) && passover(l, m[1], c) && passover(l, m[2], c) && passover(l, m[3], c))
                    continue;
                double sum0 = 0.0, sum1 = 0.0, sum2 = 0.0, sum3 = 0.0;
                const double *row0 = rowm[0], *row1 = rowm[1], *row2 = rowm[2], *row3 = rowm[3];
                for (long k = first[c], end = first[c] + study.nclass[c]; k < end; ++k)
                    if (prob[k] > 0.0) {
                        sum0 = sum0 + rowl[k] * row0[k] / prob[k];
                        sum1 = sum1 + rowl[k] * row1[k] / prob[k];
                        sum2 = sum2 + rowl[k] * row2[k] / prob[k];
                        sum3 = sum3 + rowl[k] * row3[k] / prob[k];
                    }
                const double sum[lanes] = {sum0, sum1, sum2, sum3};
                for (int q = 0; q < lanes; ++q) element[q] = element[q] + study.n[c] * sum[q];
            }
            for (int q = 0; q < lanes && m0 + q <= l; ++q) h[packed(l, m0 + q)] = element[q];
        }
    };
    auto progress = [&](int l) { sink.progress(textf("VC %7.2f%% done  \r", 100.0 * (l + 1) / (nest + 1))); };
    // Each row of the matrix is its own sum: large matrices are shared out between the threads,
    // row l to thread l mod threads (the later rows are the longer), and the progress written once
    // they are all done.
    const int crew = std::max(1, std::min(threads, nest));
    if (crew > 1 && 0.5 * nest * nest * static_cast<double>(cells) >= 2e6) {
        parallel(crew, crew, [&](int t) {
            for (int l = 1 + t; l <= nest; l += crew) row(l);
        });
        for (int l = 1; l <= nest; ++l) progress(l);
    } else {
        for (int l = 1; l <= nest; ++l) {
            row(l);
            progress(l);
        }
    }

    parpi = std::vector<double>();
    sink.tmem = before;
    sink.information(textf("\n *** INFO-- memory=%ld\n", sink.tmem));
}
