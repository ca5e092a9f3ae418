// observed: the observed information of a design-matrix model in its betas, by central differences
// of the negative log-likelihood: five-point second differences on the diagonal and four-point
// mixed ones off it, each parameter's step (|theta| + 1) * eps with eps the cube root of the unit
// roundoff. A diagonal element that comes out exactly 0 is replaced by eps.
#include <cmath>

#include "../core/alloc.h"
#include "../core/packed.h"
#include "variance.h"

void observed(Report& rep, Likelihood& lik, std::vector<double>& h, const std::vector<double>& ppar,
              std::vector<std::vector<double>>& vcmat) {
    int nest = lik.nest;
    std::fprintf(rep.G, "\n      MORLANDE varcov procedure...\n");
    std::fprintf(rep.out, "Computing varcov matrix...\n");

    // The unit roundoff, found by adding ever smaller amounts to 1.
    double eta = 0.0;
    for (int k = 5; k <= 29; ++k)
        for (int d = 9; d >= 1; --d) {
            double x = std::pow(10.0, -k) * d;
            double y = 1.0 + x;
            if (y != 1.0) eta = x;
        }
    double eps = std::pow(eta, 0.3333333333333333);

    std::vector<double> theta, point, step;
    allocate(rep, "Params", [&] {
        theta.assign(ppar.begin(), ppar.begin() + nest + 1);
        point = theta;
        step.resize(nest + 1);
    });
    for (int a = 1; a <= nest; ++a) step[a] = (std::fabs(theta[a]) + 1.0) * eps;

    // Every perturbed coordinate is formed afresh from the estimate, and put back after use.
    for (int a = 1; a <= nest; ++a) {
        double ha = step[a];
        double fx = est(lik, rep, point);
        point[a] = theta[a] + (ha + ha);
        double f2H = est(lik, rep, point);
        point[a] = theta[a] + ha;
        double fH = est(lik, rep, point);
        point[a] = theta[a] - (ha + ha);
        double f2h = est(lik, rep, point);
        point[a] = theta[a] - ha;
        double fh = est(lik, rep, point);
        vcmat[a][a] = (16.0 * fH - f2H - 30.0 * fx + 16.0 * fh - f2h) / (ha * 12.0 * ha);

        for (int b = a + 1; b <= nest; ++b) {
            double hb = step[b];
            point[a] = theta[a] + ha;
            point[b] = theta[b] + hb;
            double fHiHj = est(lik, rep, point);
            point[b] = theta[b] - hb;
            double fHihj = est(lik, rep, point);
            point[a] = theta[a] - ha;
            point[b] = theta[b] + hb;
            double fhiHj = est(lik, rep, point);
            point[b] = theta[b] - hb;
            double fhihj = est(lik, rep, point);
            point[b] = theta[b];
            vcmat[a][b] = vcmat[b][a] = (fHiHj - fHihj - fhiHj + fhihj) / (ha * 4.0 * hb);
        }
        point[a] = theta[a];
        if (vcmat[a][a] == 0.0) vcmat[a][a] = eps;
    }

    for (int l = 1; l <= nest; ++l)
        for (int m = 1; m <= l; ++m) h[packed(l, m)] = vcmat[l][m];
}
