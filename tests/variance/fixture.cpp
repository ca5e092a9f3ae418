/*
 * Sets up small studies and model structures directly in a RunState, runs the program's variance
 * step on them, and works out variances separately by numerical differences to compare with. The
 * usual order is load, pims, identity or design, work, then runvarcov, because work takes its
 * sizes from the structure and likelihood set before it. Each evaluation leaves the cell
 * probabilities in st.lik.p, where expectedlines and expectedvariance pick them up. Parameters and
 * matrices count from 1 inside, while the vectors that tests pass in count from 0.
 */
#include "fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>

#include "report/views.h"
#include "variance/variance.h"

namespace vtest {

void load(RunState& st, int nyrs, const std::vector<Line>& lines) {
    FILE* G = st.rep.G;
    FILE* out = st.rep.out;
    FILE* err = st.rep.err;
    FILE* info = st.rep.info;
    // loadstudy replaces the report stream only when it is null, so the sink is set here to keep
    // the echo of the data out of a captured report.
    st.rep.G = st.rep.out = st.rep.err = st.rep.info = quiet();
    loadstudy(st, nyrs, lines);
    st.rep.G = G;
    st.rep.out = out;
    st.rep.err = err;
    st.rep.info = info;
}

// Goes through the first capture, then the set of later captures, then which captures are sexed.
// Two occasions give 13 histories: three with a capture at 1 only (U0, M0, F0), seven with both
// (UU, MU, FU, UM, UF, MM, FF) and three first caught at 2. No history mixes M and F.
std::vector<std::string> allhistories(int nyrs) {
    std::vector<std::string> out;
    for (int first = 1; first <= nyrs; ++first) {
        int later = nyrs - first;
        for (int pattern = 0; pattern < (1 << later); ++pattern) {
            std::vector<int> caught = {first};
            // Bit t - first - 1 of pattern stands for occasion t: with first = 2, pattern 5
            // (binary 101) adds captures at 3 and 5.
            for (int t = first + 1; t <= nyrs; ++t)
                if (pattern >> (t - first - 1) & 1) caught.push_back(t);
            int m = static_cast<int>(caught.size());
            // Codings: bit q set means capture q is sexed; sex 'M' or 'F'; mask 0 is U throughout.
            for (int mask = 0; mask < (1 << m); ++mask)
                for (char sex : std::string("MF")) {
                    // Mask 0 writes U at each capture whatever the sex, so the F pass would repeat
                    // the history.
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
    Structure& model = st.model;
    for (int s = 0; s < 2; ++s) {
        model.jsrv[s] = rows.phi[s];
        model.jp[s] = rows.p[s];
        model.jdlta[s] = rows.dlta[s];
    }
    model.jpi = rows.pi;
    model.nreal = nreal;
    model.slabel.assign(nreal + 2, "");
    // The default labels hold no blank, because tablerows reads a label as a single word. Labels
    // given by the caller replace them from parameter 1 on.
    for (int i = 0; i <= nreal + 1; ++i) model.slabel[i] = "Parameter" + std::to_string(i);
    for (std::size_t i = 0; i < labels.size(); ++i) model.slabel[i + 1] = labels[i];
    model.fix[1] = 0.0;
    model.fix[2] = 1.0;
    st.lik.debug = 0;
    st.opt.nsig = st.lik.nsig = 9;
}

void identity(RunState& st, int r, Link itrans) {
    Structure& model = st.model;
    model.nrows = model.ncols = st.lik.nest = r;
    st.sizes.npar = r;
    model.idmat = Design::identity;
    // The link is kept in two places that must agree: the likelihood evaluates with its own, and
    // runvarcov passes the one in the options to the result.
    st.opt.itrans = st.lik.itrans = itrans;
    model.desmat.assign(r + 1, std::vector<double>(r + 1, 0.0));
    for (int q = 1; q <= r; ++q) model.desmat[q][q] = 1.0;
}

void design(RunState& st, const std::vector<std::vector<double>>& rows, Link itrans) {
    Structure& model = st.model;
    model.nrows = static_cast<int>(rows.size());
    // The first row sets the width, so there must be at least one row and the others must be no
    // shorter.
    model.ncols = st.lik.nest = static_cast<int>(rows[0].size());
    st.sizes.npar = model.ncols;
    model.idmat = Design::matrix;
    st.opt.itrans = st.lik.itrans = itrans;
    model.desmat.assign(model.nrows + 1, std::vector<double>(model.ncols + 1, 0.0));
    for (int r = 1; r <= model.nrows; ++r)
        for (int c = 1; c <= model.ncols; ++c) model.desmat[r][c] = rows[r - 1][c - 1];
}

Work work(RunState& st, const std::vector<double>& estimates) {
    Work w;
    // makework has to come before the estimates are filled in, since it gives w.ppar its size.
    makework(st.model, {}, st.lik, w);
    for (std::size_t i = 0; i < estimates.size(); ++i) w.ppar[i + 1] = estimates[i];
    st.lik.par = w.ppar;
    return w;
}

FitResult runvarcov(RunState& st, Work& w) {
    // What fitmodel knows of the fit before its variance step.
    FitResult result;
    result.itrans = st.opt.itrans;
    result.design = st.model.idmat;
    result.nrows = st.model.nrows;
    result.ncols = st.model.ncols;
    result.nest = st.lik.nest;
    result.novar = st.opt.novar;
    // w.h is overwritten with the variance matrix, in the packed form that packed() reads.
    varcov(st.rep, st.opt, st.sizes.npar, st.lik, w.h, w.ppar, result);
    writevariance(st.rep, result);
    return result;
}

std::vector<Line> expectedlines(int nyrs, const std::function<void(RunState&)>& structure,
                                const std::vector<double>& x, double size) {
    Bench scratch;
    RunState& st = scratch.st;
    std::vector<Line> lines;
    // The zero counts are placeholders: the histories are needed only to set up the cohorts and
    // cells.
    for (const std::string& h : allhistories(nyrs)) lines.push_back({h, 0.0});
    load(st, nyrs, lines);
    structure(st);
    Work w = work(st, x);
    est(st.lik, st.rep, w.ppar);
    lines.clear();
    // With size 1000, a cell of probability 0.12 gives a line with count 120. The loop stops
    // before each cohort's last cell, whose probability goes into no line.
    for (int c = 1; c <= st.study.ncoht; ++c)
        for (int j = 1; j < st.study.nclass[c]; ++j) lines.push_back({st.study.caphis[c][j], size * st.lik.p[c][j]});
    return lines;
}

namespace {

std::vector<double> cells(const RunState& st) {
    std::vector<double> out;
    for (int c = 1; c <= st.study.ncoht; ++c)
        for (int k = 1; k <= st.study.nclass[c]; ++k) out.push_back(st.lik.p[c][k]);
    return out;
}

double evaluate(RunState& st, const std::vector<double>& x) { return est(st.lik, st.rep, x); }

}  // namespace

// Takes the slope of each cell probability by central differences, sums cohort size times slope i
// times slope j over the probability, and inverts the sum. For one cohort of 100 with cells x and
// 1 - x at x = 0.5, the slopes are 1 and -1, the information is 100 * (1/0.5 + 1/0.5) = 400 and
// the variance 0.0025, which is x(1 - x)/100.
dense expectedvariance(RunState& st, const std::vector<double>& values) {
    int n = st.lik.nest;
    Link saved = st.lik.itrans;
    // With the link off, the values count as they stand, so slopes and variances are on their own
    // scale. The caller's link is restored before returning.
    st.lik.itrans = Link::none;
    std::vector<double> x(n + 1, 0.0);
    for (int i = 1; i <= n; ++i) x[i] = values[i - 1];
    evaluate(st, x);
    std::vector<double> p0 = cells(st);
    std::vector<std::vector<double>> slope(n + 1);
    const double step = 1e-6;
    for (int i = 1; i <= n; ++i) {
        x[i] = values[i - 1] + step;
        evaluate(st, x);
        std::vector<double> up = cells(st);
        x[i] = values[i - 1] - step;
        evaluate(st, x);
        std::vector<double> down = cells(st);
        x[i] = values[i - 1];
        slope[i].resize(p0.size());
        for (std::size_t k = 0; k < p0.size(); ++k) slope[i][k] = (up[k] - down[k]) / (2 * step);
    }
    // Cohort of each cell, in the order cells() lists them.
    std::vector<double> size;
    for (int c = 1; c <= st.study.ncoht; ++c)
        for (int k = 1; k <= st.study.nclass[c]; ++k) size.push_back(st.study.n[c]);
    dense info(n + 1, std::vector<double>(n + 1, 0.0));
    // Cells with almost no probability are passed over, as dividing by p0 would magnify the
    // rounding error in their slopes.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            for (std::size_t k = 0; k < p0.size(); ++k)
                if (p0[k] > 1e-12) info[i][j] += size[k] * slope[i][k] * slope[j][k] / p0[k];
    st.lik.itrans = saved;
    return inverse(info, n);
}

// Inverts the matrix of second differences of est's value, under whatever link is set. No sign is
// changed, so est must return a function that is smallest at the estimates.
dense observedvariance(RunState& st, const std::vector<double>& x0) {
    int n = st.lik.nest;
    std::vector<double> x(n + 1, 0.0);
    for (int i = 1; i <= n; ++i) x[i] = x0[i - 1];
    auto f = [&]() { return evaluate(st, x); };
    double centre = f();
    std::vector<double> h(n + 1);
    // The step grows with the parameter, 0.0001 at 0 and 0.0004 at 3, so that it is not lost in
    // rounding for large values.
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
            // v holds the corners in the order ++, +-, -+, --, which fixes the signs here. For f =
            // x * y the sum is 4 * h[i] * h[j], giving the mixed derivative 1.
            info[i][j] = info[j][i] = (v[0] - v[1] - v[2] + v[3]) / (4 * h[i] * h[j]);
        }
    }
    return inverse(info, n);
}

// Gauss-Jordan elimination: the row operations that turn m into the identity turn inv into the
// inverse. The matrix must be nonsingular, since the pivot is not tested for zero.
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
            // Held in a variable because the loop below overwrites m[r][col] before it is done
            // with the factor.
            double factor = m[r][col];
            for (int c = 1; c <= n; ++c) {
                m[r][c] -= factor * m[col][c];
                inv[r][c] -= factor * inv[col][c];
            }
        }
    }
    return inv;
}

// The lower triangle is stored row by row from index 1, so (3, 2) is at 3 * 2 / 2 + 2 = 5, and so
// is (2, 3).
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
        // The table ends at the first line that does not give all six fields, such as a blank one.
        // The label is read only to get past it.
        if (std::sscanf(line.c_str(), "%d %63s %lf %lf %lf %lf", &r.i, label, &r.value, &r.se, &r.lower, &r.upper) != 6)
            break;
        rows.push_back(r);
    }
    return rows;
}

int count(const std::string& where, const std::string& text) {
    int n = 0;
    // Moves on by the whole length of text, so matches do not overlap ("aa" occurs once in "aaa")
    // and text must not be empty.
    for (std::size_t at = where.find(text); at != std::string::npos; at = where.find(text, at + text.size())) ++n;
    return n;
}

}  // namespace vtest
