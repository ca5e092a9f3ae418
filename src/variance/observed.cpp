// observed: the observed information of a design-matrix model in its betas, by central differences
// of the negative log-likelihood: five-point second differences on the diagonal and four-point
// mixed ones off it, each parameter's step (|theta| + 1) * eps with eps the cube root of the unit
// roundoff. A diagonal element that comes out exactly 0 is replaced by eps.
// With the exact gradient, row a is the central difference of the gradient over theta(a) +- the
// same step, and each element the mean of its two one-sided values (2n gradients in place of
// 2n^2 + 3n evaluations).
// The evaluations of a row are independent of each other: a Team runs them side by side.
#include <cmath>

#include "../core/alloc.h"
#include "../core/packed.h"
#include "../model/evaluator.h"
#include "variance.h"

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
// afresh from the estimate.
void bydifferences(Team& team, int nest, const std::vector<double>& theta, const std::vector<double>& step,
                   std::vector<std::vector<double>>& vcmat) {
    std::vector<Move> moves;
    std::vector<double> f;
    for (int a = 1; a <= nest; ++a) {
        double ha = step[a];
        moves.clear();
        moves.push_back({});
        moves.push_back({a, theta[a] + (ha + ha)});
        moves.push_back({a, theta[a] + ha});
        moves.push_back({a, theta[a] - (ha + ha)});
        moves.push_back({a, theta[a] - ha});
        for (int b = a + 1; b <= nest; ++b) {
            double hb = step[b];
            moves.push_back({a, theta[a] + ha, b, theta[b] + hb});
            moves.push_back({a, theta[a] + ha, b, theta[b] - hb});
            moves.push_back({a, theta[a] - ha, b, theta[b] + hb});
            moves.push_back({a, theta[a] - ha, b, theta[b] - hb});
        }
        team.values(theta, moves, f);
        double fx = f[0], f2H = f[1], fH = f[2], f2h = f[3], fh = f[4];
        vcmat[a][a] = (16.0 * fH - f2H - 30.0 * fx + 16.0 * fh - f2h) / (ha * 12.0 * ha);
        for (int b = a + 1; b <= nest; ++b) {
            const double* q = f.data() + 5 + 4 * (b - a - 1);
            vcmat[a][b] = vcmat[b][a] = (q[0] - q[1] - q[2] + q[3]) / (ha * 4.0 * step[b]);
        }
    }
}

// Central differences of the exact gradient, made symmetric.
void bygradients(Team& team, int nest, const std::vector<double>& theta, const std::vector<double>& step,
                 std::vector<std::vector<double>>& vcmat) {
    std::vector<Move> moves;
    for (int a = 1; a <= nest; ++a) {
        moves.push_back({a, theta[a] + step[a]});
        moves.push_back({a, theta[a] - step[a]});
    }
    std::vector<std::vector<double>> g;
    std::vector<double> f;
    team.gradients(theta, moves, g, f);
    auto row = [&](int a, int b) { return (g[2 * a - 2][b] - g[2 * a - 1][b]) / (2.0 * step[a]); };
    for (int a = 1; a <= nest; ++a) {
        vcmat[a][a] = row(a, a);
        for (int b = a + 1; b <= nest; ++b) vcmat[a][b] = vcmat[b][a] = (row(a, b) + row(b, a)) / 2.0;
    }
}

}  // namespace

void observed(Report& rep, Likelihood& lik, std::vector<double>& h, const std::vector<double>& ppar,
              std::vector<std::vector<double>>& vcmat, bool exact) {
    int nest = lik.nest;
    std::fprintf(rep.G, "\n      MORLANDE varcov procedure...\n");
    std::fprintf(rep.out, "Computing varcov matrix...\n");
    double eps = std::pow(roundoff(), 0.3333333333333333);

    std::vector<double> theta, step;
    allocate(rep, "Params", [&] {
        theta.assign(ppar.begin(), ppar.begin() + nest + 1);
        step.resize(nest + 1);
    });
    for (int a = 1; a <= nest; ++a) step[a] = (std::fabs(theta[a]) + 1.0) * eps;

    Team team(lik, rep, rep.threads);
    if (exact)
        bygradients(team, nest, theta, step, vcmat);
    else
        bydifferences(team, nest, theta, step, vcmat);
    for (int a = 1; a <= nest; ++a)
        if (vcmat[a][a] == 0.0) vcmat[a][a] = eps;

    for (int l = 1; l <= nest; ++l)
        for (int m = 1; m <= l; ++m) h[packed(l, m)] = vcmat[l][m];
}
