// observed: the observed information of a design-matrix model in its betas, by central differences
// of the negative log-likelihood: five-point second differences on the diagonal and four-point
// mixed ones off it, each parameter's step (|theta| + 1) * eps with eps the cube root of the unit
// roundoff. A diagonal element that comes out exactly 0 is replaced by eps.
// With the exact gradient, row a is the central difference of the gradient over theta(a) +- the
// same step, and each element the mean of its two one-sided values (2n gradients in place of
// 2n^2 + 3n evaluations).
// With second (the current defaults), the exact Hessian where the model's cells allow it
// (model/hessian.h): one pass over the cells in place of the 2n gradients.
// The evaluations of a row are independent of each other: a Team runs them side by side.
#include <cmath>

#include "../core/alloc.h"
#include "../core/packed.h"
#include "../model/evaluator.h"
#include "../model/hessian.h"
#include "../model/idle.h"
#include "information.h"

namespace {

// The unit roundoff, found by adding ever smaller amounts to 1.
double roundoff() {
    double eta = 0.0;
    for (int k = 5; k <= 29; ++k)
        for (int d = 9; d >= 1; --d) {
            double x = std::pow(10.0, -k) * d;
            double y = 1.0 + x;
            if (y != 1.0) eta = x;
        }
    return eta;
}

// The second differences of the function values, row by row: each perturbed coordinate is formed
// afresh from the estimate. A point that moves only idle parameters (which the likelihood does not
// depend on) has the value of the point without them, to the bit: it is not evaluated.
void bydifferences(Team& team, int nest, const std::vector<double>& theta, const std::vector<double>& step,
                   const std::vector<bool>& idle, std::vector<std::vector<double>>& vcmat) {
    std::vector<Move> moves;
    std::vector<int> from;  // per point: its index among the moves evaluated, or -1 - the point it equals
    std::vector<double> f, evaluated;
    for (int a = 1; a <= nest; ++a) {
        double ha = step[a];
        moves.clear();
        from.clear();
        auto point = [&](const Move& m, int same) {
            if (same >= 0) {
                from.push_back(-1 - same);
            } else {
                from.push_back(static_cast<int>(moves.size()));
                moves.push_back(m);
            }
        };
        point({}, -1);
        point({a, theta[a] + (ha + ha)}, idle[a] ? 0 : -1);
        point({a, theta[a] + ha}, idle[a] ? 0 : -1);
        point({a, theta[a] - (ha + ha)}, idle[a] ? 0 : -1);
        point({a, theta[a] - ha}, idle[a] ? 0 : -1);
        for (int b = a + 1; b <= nest; ++b) {
            double hb = step[b];
            const bool skip = idle[a] || idle[b];
            point({a, theta[a] + ha, b, theta[b] + hb}, skip ? (idle[a] ? 0 : 2) : -1);
            point({a, theta[a] + ha, b, theta[b] - hb}, skip ? (idle[a] ? 0 : 2) : -1);
            point({a, theta[a] - ha, b, theta[b] + hb}, skip ? (idle[a] ? 0 : 4) : -1);
            point({a, theta[a] - ha, b, theta[b] - hb}, skip ? (idle[a] ? 0 : 4) : -1);
        }
        team.values(theta, moves, evaluated);
        f.resize(from.size());
        for (std::size_t k = 0; k < from.size(); ++k) f[k] = from[k] >= 0 ? evaluated[from[k]] : f[-1 - from[k]];
        double fx = f[0], f2H = f[1], fH = f[2], f2h = f[3], fh = f[4];
        vcmat[a][a] = (16.0 * fH - f2H - 30.0 * fx + 16.0 * fh - f2h) / (ha * 12.0 * ha);
        for (int b = a + 1; b <= nest; ++b) {
            const double* q = f.data() + 5 + 4 * (b - a - 1);
            vcmat[a][b] = vcmat[b][a] = (q[0] - q[1] - q[2] + q[3]) / (ha * 4.0 * step[b]);
        }
    }
}

// Central differences of the exact gradient, made symmetric. The gradient does not move with an
// idle parameter, and its own component is 0: its rows are 0 without an evaluation.
void bygradients(Team& team, int nest, const std::vector<double>& theta, const std::vector<double>& step,
                 const std::vector<bool>& idle, std::vector<std::vector<double>>& vcmat) {
    std::vector<Move> moves;
    std::vector<int> at(nest + 1, -1);  // where the two points of parameter a begin among the moves
    for (int a = 1; a <= nest; ++a) {
        if (idle[a]) continue;
        at[a] = static_cast<int>(moves.size());
        moves.push_back({a, theta[a] + step[a]});
        moves.push_back({a, theta[a] - step[a]});
    }
    std::vector<std::vector<double>> g;
    std::vector<double> f;
    team.gradients(theta, moves, g, f);
    auto row = [&](int a, int b) { return at[a] < 0 ? 0.0 : (g[at[a]][b] - g[at[a] + 1][b]) / (2.0 * step[a]); };
    for (int a = 1; a <= nest; ++a) {
        vcmat[a][a] = row(a, a);
        for (int b = a + 1; b <= nest; ++b) vcmat[a][b] = vcmat[b][a] = (row(a, b) + row(b, a)) / 2.0;
    }
}

}  // namespace

void observed(Sink& sink, Likelihood& lik, std::vector<double>& h, const std::vector<double>& ppar,
              std::vector<std::vector<double>>& vcmat, bool exact, int threads, bool second) {
    int nest = lik.nest;
    sink.trace("Computing varcov matrix...\n");
    double eps = std::pow(roundoff(), 0.3333333333333333);

    std::vector<double> theta, step;
    allocate("Params", [&] {
        theta.assign(ppar.begin(), ppar.begin() + nest + 1);
        step.resize(nest + 1);
    });
    for (int a = 1; a <= nest; ++a) step[a] = (std::fabs(theta[a]) + 1.0) * eps;

    std::vector<std::vector<double>> exacth;
    if (second && hessian(lik, theta, exacth)) {
        for (int a = 1; a <= nest; ++a)
            for (int b = 1; b <= nest; ++b) vcmat[a][b] = exacth[a][b];
    } else {
        Team team(lik, sink, threads);
        const std::vector<bool> idle = idleparameters(*lik.model, lik.study->nyrs, nest);
        if (exact)
            bygradients(team, nest, theta, step, idle, vcmat);
        else
            bydifferences(team, nest, theta, step, idle, vcmat);
    }
    for (int a = 1; a <= nest; ++a)
        if (vcmat[a][a] == 0.0) vcmat[a][a] = eps;

    for (int l = 1; l <= nest; ++l)
        for (int m = 1; m <= l; ++m) h[packed(l, m)] = vcmat[l][m];
}
