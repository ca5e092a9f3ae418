// literal_est: the reference for est, written for reading, not for speed.
#include "literal.h"

#include <cmath>
#include <string>

// Computes the negative log-likelihood of the working parameters in ppar by walking each capture
// history occasion by occasion. For each cell it rebuilds chi from the last occasion backwards,
// multiplies the path from first to last capture, and stores the result in lik.p. Once a cohort's
// cells are filled, its last class is settled and observed counts weight the logs. The order of
// the multiplications is part of the result, because floating-point products are not associative.
double literal_est(Likelihood& lik, Sink&, const std::vector<double>& ppar) {
    const Study& study = *lik.study;
    const Structure& model = *lik.model;
    for (int i = 1; i <= lik.nest; ++i) lik.par[i] = ppar[i];
    // Floor for the logarithm below: nsig = 7 gives 1e-7, so a cell of probability zero still adds
    // a finite term.
    double eps = std::pow(10.0, -lik.nsig);
    lik.nfcalls++;
    int T = study.nyrs;
    const int dltaopt = static_cast<int>(model.dltaopt), piopt = static_cast<int>(model.piopt);
    // The symbols of the likelihood, one ss call each.
    auto phi = [&](int g, int t, int c, int j) { return ss(lik, model.jsrv[g][t - 1], c, j); };
    // Capture starts at occasion 2, hence t - 2. Only phi passes the real cell to ss, so chi
    // depends on the cell through survival alone.
    auto cp = [&](int g, int t) { return ss(lik, model.jp[g][t - 2], 1, 1); };
    auto pi = [&](int t) { return ss(lik, model.jpi[t - 1], 1, 1); };
    auto dlt = [&](int g, int t) { return ss(lik, model.jdlta[g][t - 1], 1, 1); };

    // These end values survive every rebuild, since the recursion writes only indices 0 to T - 2.
    lik.chi[0][T - 1] = 1.0;
    lik.chi[1][T - 1] = 1.0;
    for (int c = 1; c <= study.ncoht; ++c) {
        for (int j = 1; j <= study.nclass[c] - 1; ++j) {
            for (int g = 0; g <= 1; ++g)
                for (int t = T - 1; t >= 1; --t)
                    lik.chi[g][t - 1] = (1 - cp(g, t + 1)) * phi(g, t, c, j) * lik.chi[g][t] + 1 - phi(g, t, c, j);

            const std::string& h = study.caphis[c][j];
            int f = 0, l = 0, s = -1, k = 0;
            // For "0UM0" this gives f = 2, l = 3, s = 0 and k = 3; s stays -1 if no capture was
            // sexed.
            for (int t = 1; t <= T; ++t) {
                if (h[t - 1] > '0') {
                    if (f == 0) f = t;
                    l = t;
                }
                if (h[t - 1] == 'M') s = 0;
                if (h[t - 1] == 'F') s = 1;
                if ((h[t - 1] == 'M' || h[t - 1] == 'F') && k == 0) k = t;
            }
            // Sex recorded per animal, under a sexing model: the path carries the captures only, and
            // the cell closes with the chance that at least one capture was sexed.
            const bool animal = s >= 0 && study.sexrecord == SexRecord::animal && dltaopt != 2;
            const bool lost = lostcell(study, c, j);
            double chi0 = lost ? 1.0 : lik.chi[0][l - 1], chi1 = lost ? 1.0 : lik.chi[1][l - 1];
            double p1 = 1.0, p2 = 1.0;
            for (int t = f + 1; t <= l; ++t) {
                char code = h[t - 1];
                // With the sex unknown, p1 and p2 carry the male and female paths side by side and
                // are summed at the end.
                if (s == -1) {
                    double a[2];
                    for (int g = 0; g <= 1; ++g) {
                        if (code == '0')
                            a[g] = 1 - cp(g, t);
                        else if (dltaopt == 2)
                            a[g] = cp(g, t);
                        else
                            a[g] = cp(g, t) * (1 - dlt(g, t));
                    }
                    p1 = p1 * (phi(0, t - 1, c, j) * a[0]);
                    p2 = p2 * (phi(1, t - 1, c, j) * a[1]);
                } else {
                    double a = code == '0' ? 1 - cp(s, t) : cp(s, t);
                    double d;
                    // Under dltaopt 1 the sexing at k still counts: "UMM" takes delta at occasion
                    // 2 and 1 at occasion 3.
                    if (code == '0' || dltaopt == 2 || (dltaopt == 1 && t > k) || animal)
                        d = 1;
                    else if (code == 'U')
                        d = 1 - dlt(s, t);
                    else
                        d = dlt(s, t);
                    p1 = p1 * (phi(s, t - 1, c, j) * a * d);
                }
            }
            if (s == -1 && dltaopt == 2) {
                p1 = p1 * (pi(f) * chi0);
                p2 = p2 * ((1 - pi(f)) * chi1);
            } else if (s == -1) {
                p1 = p1 * ((1 - dlt(0, f)) * (pi(f) * chi0));
                p2 = p2 * ((1 - dlt(1, f)) * ((1 - pi(f)) * chi1));
            } else if (animal) {
                // With delta 0.6 and 0.3 at two captures, q = 0.4 * 0.7 = 0.28 and the cell is
                // multiplied by 0.72.
                double q = 1 - dlt(s, f);
                for (int t = f + 1; t <= l; ++t)
                    if (h[t - 1] != '0') q = q * (1 - dlt(s, t));
                p1 = (s == 0 ? chi0 : chi1) * p1;
                if (piopt == 0) p1 = (s == 0 ? pi(f) : 1 - pi(f)) * p1;
                p1 = (1 - q) * p1;
                p2 = 0;
            } else {
                p1 = (s == 0 ? chi0 : chi1) * p1;
                if (piopt == 0) p1 = (s == 0 ? pi(f) : 1 - pi(f)) * p1;
                if (dltaopt == 0 || dltaopt == 1) p1 = (h[f - 1] == 'U' ? 1 - dlt(s, f) : dlt(s, f)) * p1;
                p2 = 0;
            }
            lik.p[c][j] = p1 + p2;
        }
    }

    double ll = 0;
    for (int c = 1; c <= study.ncoht; ++c) {
        int last = study.nclass[c];
        double S = 0;
        for (int j = 1; j <= last - 1; ++j) S = S + lik.p[c][j];
        // The last class takes the remainder here; otherwise the cells are rescaled to sum to 1,
        // so 0.2 with S = 0.8 becomes 0.25.
        if (dltaopt == 0 || dltaopt == 1)
            lik.p[c][last] = 1 - S;
        else {
            for (int j = 1; j <= last - 1; ++j) lik.p[c][j] = lik.p[c][j] / S;
            lik.p[c][last] = 0;
        }
        for (int j = 1; j <= last; ++j) ll = ll + study.obs[c][j] * std::log(eps > lik.p[c][j] ? eps : lik.p[c][j]);
    }
    return -ll;
}
