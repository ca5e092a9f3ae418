#include "fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>

#include "model/model.h"

namespace vtest {

void load(RunState& st, int nyrs, const std::vector<Line>& lines) {
    st.nyrs = nyrs;
    st.ncoht = 0;
    st.nclass.assign(nyrs + 1, 0);
    st.obs.assign(nyrs + 1, {0.0});
    st.caphis.assign(nyrs + 1, {""});
    st.icov.assign(nyrs + 1, {std::array<double, 20>{}});
    st.p.assign(nyrs + 1, {0.0});
    st.n.assign(nyrs + 1, 0.0);
    for (const Line& line : lines) {
        int c = static_cast<int>(line.history.find_first_not_of('0')) + 1;
        st.ncoht = std::max(st.ncoht, c);
        st.nclass[c]++;
        st.obs[c].push_back(line.count);
        st.caphis[c].push_back(line.history);
        st.icov[c].push_back({});
        st.p[c].push_back(0.0);
        st.n[c] += line.count;
    }
    for (int c = 1; c <= st.ncoht; ++c) {
        st.nclass[c]++;
        st.obs[c].push_back(0.0);
        st.caphis[c].push_back("");
        st.icov[c].push_back({});
        st.p[c].push_back(0.0);
    }
    for (auto& row : st.chi) row.assign(nyrs + 1, 0.0);
}

std::vector<std::string> allhistories(int nyrs) {
    std::vector<std::string> out;
    for (int first = 1; first <= nyrs; ++first) {
        int later = nyrs - first;
        for (int pattern = 0; pattern < (1 << later); ++pattern) {
            std::vector<int> caught = {first};
            for (int t = first + 1; t <= nyrs; ++t)
                if (pattern >> (t - first - 1) & 1) caught.push_back(t);
            int m = static_cast<int>(caught.size());
            // Codings: bit q set means capture q is sexed; sex 'M' or 'F'; mask 0 is U throughout.
            for (int mask = 0; mask < (1 << m); ++mask)
                for (char sex : std::string("MF")) {
                    if (mask == 0 && sex == 'F') continue;
                    std::string h(nyrs, '0');
                    for (int q = 0; q < m; ++q) h[caught[q] - 1] = (mask >> q & 1) ? sex : 'U';
                    out.push_back(h);
                }
        }
    }
    return out;
}

void pims(RunState& st, const Pims& rows, int nreal, const std::vector<std::string>& labels) {
    for (int s = 0; s < 2; ++s) {
        st.jsrv[s] = rows.phi[s];
        st.jp[s] = rows.p[s];
        st.jdlta[s] = rows.dlta[s];
    }
    st.jpi = rows.pi;
    st.nreal = nreal;
    st.slabel.assign(nreal + 2, "");
    for (int i = 0; i <= nreal + 1; ++i) st.slabel[i] = "Parameter" + std::to_string(i);
    for (std::size_t i = 0; i < labels.size(); ++i) st.slabel[i + 1] = labels[i];
    st.fix[1] = 0.0;
    st.fix[2] = 1.0;
    st.debug = 0;
    st.nsig = 9;
}

void identity(RunState& st, int r, int itrans) {
    st.nrows = st.ncols = st.nest = r;
    st.npar = r;
    st.idmat = 1;
    st.itrans = itrans;
    st.desmat.assign(r + 1, std::vector<double>(r + 1, 0.0));
    for (int q = 1; q <= r; ++q) st.desmat[q][q] = 1.0;
}

void design(RunState& st, const std::vector<std::vector<double>>& rows, int itrans) {
    st.nrows = static_cast<int>(rows.size());
    st.ncols = st.nest = static_cast<int>(rows[0].size());
    st.npar = st.ncols;
    st.idmat = 0;
    st.itrans = itrans;
    st.desmat.assign(st.nrows + 1, std::vector<double>(st.ncols + 1, 0.0));
    for (int r = 1; r <= st.nrows; ++r)
        for (int c = 1; c <= st.ncols; ++c) st.desmat[r][c] = rows[r - 1][c - 1];
}

Work work(RunState& st, const std::vector<double>& estimates) {
    int mpar = std::max(st.nrows, st.ncols);
    Work w;
    w.ppar.assign(mpar + 1, 0.5);
    for (std::size_t i = 0; i < estimates.size(); ++i) w.ppar[i + 1] = estimates[i];
    w.g.assign(mpar + 1, 0.0);
    w.h.assign((mpar + 1) * (mpar + 2) / 2 + 1, 0.0);
    st.par = w.ppar;
    return w;
}

void expectedcounts(RunState& st, const std::vector<double>& estimates, double size) {
    std::vector<double> x(st.nest + 1, 0.0);
    for (int i = 1; i <= st.nest; ++i) x[i] = estimates[i - 1];
    est(st, st.nest, x);
    for (int c = 1; c <= st.ncoht; ++c) {
        st.n[c] = 0.0;
        for (int j = 1; j < st.nclass[c]; ++j) {
            st.obs[c][j] = size * st.p[c][j];
            st.n[c] += st.obs[c][j];
        }
    }
    st.nfcalls = 0;
}

namespace {

std::vector<double> cells(const RunState& st) {
    std::vector<double> out;
    for (int c = 1; c <= st.ncoht; ++c)
        for (int k = 1; k <= st.nclass[c]; ++k) out.push_back(st.p[c][k]);
    return out;
}

}  // namespace

dense expectedvariance(RunState& st, const std::vector<double>& values) {
    int n = st.nest;
    int saved = st.itrans;
    st.itrans = 0;
    std::vector<double> x(n + 1, 0.0);
    for (int i = 1; i <= n; ++i) x[i] = values[i - 1];
    est(st, n, x);
    std::vector<double> p0 = cells(st);
    std::vector<std::vector<double>> slope(n + 1);
    const double step = 1e-6;
    for (int i = 1; i <= n; ++i) {
        x[i] = values[i - 1] + step;
        est(st, n, x);
        std::vector<double> up = cells(st);
        x[i] = values[i - 1] - step;
        est(st, n, x);
        std::vector<double> down = cells(st);
        x[i] = values[i - 1];
        slope[i].resize(p0.size());
        for (std::size_t k = 0; k < p0.size(); ++k) slope[i][k] = (up[k] - down[k]) / (2 * step);
    }
    // Cohort of each cell, in the order cells() lists them.
    std::vector<double> size;
    for (int c = 1; c <= st.ncoht; ++c)
        for (int k = 1; k <= st.nclass[c]; ++k) size.push_back(st.n[c]);
    dense info(n + 1, std::vector<double>(n + 1, 0.0));
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            for (std::size_t k = 0; k < p0.size(); ++k)
                if (p0[k] > 1e-12) info[i][j] += size[k] * slope[i][k] * slope[j][k] / p0[k];
    st.itrans = saved;
    return inverse(info, n);
}

dense observedvariance(RunState& st, const std::vector<double>& x0) {
    int n = st.nest;
    std::vector<double> x(n + 1, 0.0);
    for (int i = 1; i <= n; ++i) x[i] = x0[i - 1];
    auto f = [&]() { return est(st, n, x); };
    double centre = f();
    std::vector<double> h(n + 1);
    for (int i = 1; i <= n; ++i) h[i] = 1e-4 * (1.0 + std::fabs(x[i]));
    dense info(n + 1, std::vector<double>(n + 1, 0.0));
    for (int i = 1; i <= n; ++i) {
        x[i] = x0[i - 1] + h[i];
        double up = f();
        x[i] = x0[i - 1] - h[i];
        double down = f();
        x[i] = x0[i - 1];
        info[i][i] = (up - 2 * centre + down) / (h[i] * h[i]);
        for (int j = 1; j < i; ++j) {
            double v[4];
            int q = 0;
            for (int si : {1, -1})
                for (int sj : {1, -1}) {
                    x[i] = x0[i - 1] + si * h[i];
                    x[j] = x0[j - 1] + sj * h[j];
                    v[q++] = f();
                }
            x[i] = x0[i - 1];
            x[j] = x0[j - 1];
            info[i][j] = info[j][i] = (v[0] - v[1] - v[2] + v[3]) / (4 * h[i] * h[j]);
        }
    }
    return inverse(info, n);
}

dense inverse(const dense& a, int n) {
    dense m = a, inv(n + 1, std::vector<double>(n + 1, 0.0));
    for (int i = 1; i <= n; ++i) inv[i][i] = 1.0;
    for (int col = 1; col <= n; ++col) {
        int pivot = col;
        for (int r = col + 1; r <= n; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        std::swap(m[col], m[pivot]);
        std::swap(inv[col], inv[pivot]);
        double d = m[col][col];
        for (int c = 1; c <= n; ++c) {
            m[col][c] /= d;
            inv[col][c] /= d;
        }
        for (int r = 1; r <= n; ++r) {
            if (r == col) continue;
            double factor = m[r][col];
            for (int c = 1; c <= n; ++c) {
                m[r][c] -= factor * m[col][c];
                inv[r][c] -= factor * inv[col][c];
            }
        }
    }
    return inv;
}

double packed(const std::vector<double>& h, int i, int j) {
    if (j > i) std::swap(i, j);
    return h[i * (i - 1) / 2 + j];
}

std::vector<Row> tablerows(const std::string& report, const std::string& header) {
    std::vector<Row> rows;
    std::size_t at = report.find(header);
    if (at == std::string::npos) return rows;
    std::istringstream in(report.substr(at));
    std::string line;
    std::getline(in, line);  // the header
    std::getline(in, line);  // the dashes
    while (std::getline(in, line)) {
        Row r;
        char label[64];
        if (std::sscanf(line.c_str(), "%d %63s %lf %lf %lf %lf", &r.i, label, &r.value, &r.se, &r.lower, &r.upper) != 6)
            break;
        rows.push_back(r);
    }
    return rows;
}

int count(const std::string& where, const std::string& text) {
    int n = 0;
    for (std::size_t at = where.find(text); at != std::string::npos; at = where.find(text, at + text.size())) ++n;
    return n;
}

}  // namespace vtest
