// literal_est: the reference for est, written for reading, not for speed.
#include "literal.h"

#include <cmath>
#include <string>

// Fills st.par, st.chi and st.p, counts the call and returns minus the log-likelihood. A history's
// probability is a product over the occasions from first to last capture, times the chance of not
// being seen afterwards; when no letter tells the sex, the male and female products are added.
double literal_est(RunState& st, const std::vector<double>& ppar) {
    // Parameters count from 1, so ppar needs nest + 1 elements and its element 0 is not read.
    for (int i = 1; i <= st.nest; ++i) st.par[i] = ppar[i];
    double eps = std::pow(10.0, -st.nsig);
    st.nfcalls++;
    int T = st.nyrs;
    // The symbols of the likelihood, one ss call each.
    auto phi = [&](int g, int t, int c, int j) { return ss(st, st.jsrv[g][t - 1], c, j); };
    // Capture starts at occasion 2, which sits at index 0; t must be at least 2.
    auto cp = [&](int g, int t) { return ss(st, st.jp[g][t - 2], 1, 1); };
    auto pi = [&](int t) { return ss(st, st.jpi[t - 1], 1, 1); };
    auto dlt = [&](int g, int t) { return ss(st, st.jdlta[g][t - 1], 1, 1); };

    st.chi[0][T - 1] = 1.0;
    st.chi[1][T - 1] = 1.0;
    for (int c = 1; c <= st.ncoht; ++c) {
        for (int j = 1; j <= st.nclass[c] - 1; ++j) {
            // Runs backwards because occasion t needs the value for t + 1, held at index t. It is
            // redone for each history because phi depends on c and j.
            for (int g = 0; g <= 1; ++g)
                for (int t = T - 1; t >= 1; --t)
                    st.chi[g][t - 1] = (1 - cp(g, t + 1)) * phi(g, t, c, j) * st.chi[g][t] + 1 - phi(g, t, c, j);

            const std::string& h = st.caphis[c][j];
            int f = 0, l = 0, s = -1, k = 0;
            for (int t = 1; t <= T; ++t) {
                if (h[t - 1] > '0') {
                    if (f == 0) f = t;
                    l = t;
                }
                if (h[t - 1] == 'M') s = 0;
                if (h[t - 1] == 'F') s = 1;
                if ((h[t - 1] == 'M' || h[t - 1] == 'F') && k == 0) k = t;
            }
            double p1 = 1.0, p2 = 1.0;
            for (int t = f + 1; t <= l; ++t) {
                char code = h[t - 1];
                if (s == -1) {
                    double a[2];
                    for (int g = 0; g <= 1; ++g) {
                        if (code == '0')
                            a[g] = 1 - cp(g, t);
                        else if (st.dltaopt == 2)
                            a[g] = cp(g, t);
                        else
                            a[g] = cp(g, t) * (1 - dlt(g, t));
                    }
                    p1 = p1 * (phi(0, t - 1, c, j) * a[0]);
                    p2 = p2 * (phi(1, t - 1, c, j) * a[1]);
                } else {
                    double a = code == '0' ? 1 - cp(s, t) : cp(s, t);
                    double d;
                    // Sexing counts only at a capture, and under option 1 only up to k, where the
                    // sex was first noted. For 0FU0, k is 2: at occasion 3 option 0 multiplies by
                    // 1 - dlt(1, 3), option 1 by 1.
                    if (code == '0' || st.dltaopt == 2 || (st.dltaopt == 1 && t > k))
                        d = 1;
                    else if (code == 'U')
                        d = 1 - dlt(s, t);
                    else
                        d = dlt(s, t);
                    p1 = p1 * (phi(s, t - 1, c, j) * a * d);
                }
            }
            if (s == -1 && st.dltaopt == 2) {
                p1 = p1 * (pi(f) * st.chi[0][l - 1]);
                p2 = p2 * ((1 - pi(f)) * st.chi[1][l - 1]);
            } else if (s == -1) {
                p1 = p1 * ((1 - dlt(0, f)) * (pi(f) * st.chi[0][l - 1]));
                p2 = p2 * ((1 - dlt(1, f)) * ((1 - pi(f)) * st.chi[1][l - 1]));
            } else {
                p1 = st.chi[s][l - 1] * p1;
                if (st.piopt == 0) p1 = (s == 0 ? pi(f) : 1 - pi(f)) * p1;
                if (st.dltaopt == 0 || st.dltaopt == 1) p1 = (h[f - 1] == 'U' ? 1 - dlt(s, f) : dlt(s, f)) * p1;
                p2 = 0;
            }
            st.p[c][j] = p1 + p2;
        }
    }

    double ll = 0;
    for (int c = 1; c <= st.ncoht; ++c) {
        int last = st.nclass[c];
        double S = 0;
        for (int j = 1; j <= last - 1; ++j) S = S + st.p[c][j];
        // Under options 0 and 1 the last class takes the remainder. Otherwise the others are
        // rescaled: 0.1 and 0.3 become 0.25 and 0.75.
        if (st.dltaopt == 0 || st.dltaopt == 1)
            st.p[c][last] = 1 - S;
        else {
            for (int j = 1; j <= last - 1; ++j) st.p[c][j] = st.p[c][j] / S;
            st.p[c][last] = 0;
        }
        // The floor eps keeps a zero probability from giving log(0), which even a zero count would
        // turn into a not-a-number.
        for (int j = 1; j <= last; ++j) ll = ll + st.obs[c][j] * std::log(eps > st.p[c][j] ? eps : st.p[c][j]);
    }
    return -ll;
}
