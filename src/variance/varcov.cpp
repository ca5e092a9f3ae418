// varcov: the variance-covariance matrix of a fit's estimates and its report.
// The information matrix is the minimiser's Hessian (VARCOV=HESS), the expected information of the
// multinomial cohorts for an identity design (on the real scale, from forward differences of every
// cell probability), or the observed information for a design matrix (central second differences
// of the negative log-likelihood in the betas). matinv inverts it in place in h; a matrix that is
// not positive definite gets three warnings and the tables are written all the same. Then the
// table of estimates, the matrix, and for a design matrix the delta method for the real parameters.
// On return h holds the variances; for an identity design ppar and par hold the real values and
// itrans is 0. Fatal through runerror: a table that cannot be allocated (parpi also when it would
// be larger than a run may take), or vectors shorter than the parameters they must hold.
#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "../model/model.h"
#include "../script/limits.h"
#include "../script/script.h"
#include "matinv.h"
#include "variance.h"

namespace {

using matrix = std::vector<std::vector<double>>;

// Position of element (i, j), j <= i, of a packed symmetric matrix.
long packed(int i, int j) { return static_cast<long>(i) * (i - 1) / 2 + j; }

const char* label(const RunState& st, int i) {
    return i >= 0 && i < static_cast<int>(st.slabel.size()) ? st.slabel[i].c_str() : "";
}

// What the difference quotients of one parameter are in one cohort's cells.
constexpr unsigned char zero = 0, bounded = 1, unbounded = 2;  // all zero; finite; not all finite

// kinds[i * (ncoht + 1) + c]: the kind of parameter i's quotients in cohort c, for i = 1..nest.
std::vector<unsigned char> rowkinds(const RunState& st, const std::vector<double>& parpi,
                                    const std::vector<long>& first, long cells) {
    std::vector<unsigned char> kinds(static_cast<std::size_t>(st.nest + 1) * (st.ncoht + 1), unbounded);
    for (int i = 1; i <= st.nest; ++i) {
        const double* row = parpi.data() + i * cells;
        for (int c = 1; c <= st.ncoht; ++c) {
            unsigned char kind = zero;
            for (long k = first[c], end = first[c] + st.nclass[c]; k < end; ++k) {
                if (!std::isfinite(row[k])) {
                    kind = unbounded;
                    break;
                }
                if (row[k] != 0.0) kind = bounded;
            }
            kinds[static_cast<std::size_t>(i) * (st.ncoht + 1) + c] = kind;
        }
    }
    return kinds;
}

// Expected information of the multinomial cohorts at the real-scale estimates ppar, into h.
void expected(RunState& st, std::vector<double>& h, std::vector<double>& ppar) {
    int nest = st.nest;
    std::fprintf(st.G, "\n   VELDAN varcov procedure...\n");
    est(st, nest, ppar);
    if (static_cast<int>(st.n.size()) <= st.ncoht)
        runerror(st, "cohort sizes hold fewer than NCOHT=" + std::to_string(st.ncoht) + " cohorts");

    // parpi holds, for every parameter, the cells of cohorts 1..ncoht one after another in
    // storage order: first the cell probabilities, then their difference quotients.
    long before = st.tmem;
    st.tmem += 4L * (nest + 1);
    for (int i = 0; i <= nest; ++i) {
        st.tmem += 4L * (st.ncoht + 1);
        for (int c = 0; c <= st.ncoht && c < static_cast<int>(st.nclass.size()); ++c) st.tmem += 8L * (st.nclass[c] + 1);
    }
    std::vector<long> first(st.ncoht + 1, 0);
    long cells = 0;
    for (int c = 1; c <= st.ncoht; ++c) {
        first[c] = cells;
        cells += st.nclass[c];
    }
    // Every cell of the data for every parameter: the one table here whose size the data set.
    roomfor(st, "parpi", 8.0 * (nest + 1.0) * static_cast<double>(cells), maxtable, "bytes");
    std::vector<double> parpi, prob;
    try {
        parpi.resize(static_cast<std::size_t>((nest + 1) * cells));
        prob.resize(static_cast<std::size_t>(cells));
    } catch (const std::bad_alloc&) {
        runerror(st, "allocating memory for parpi");
    }
    for (int c = 1; c <= st.ncoht; ++c)
        for (int k = 1; k <= st.nclass[c]; ++k) prob[first[c] + k - 1] = st.p[c][k];
    for (int i = 0; i <= nest; ++i) std::copy(prob.begin(), prob.end(), parpi.begin() + i * cells);

    for (int i = 1; i <= nest; ++i) {
        double parval = ppar[i];
        double moved;
        if (std::fabs(parval) > 5e-05)
            moved = parval * 0.9999;
        else
            moved = parval >= 0.0 ? 0.0001 : -0.0001;
        ppar[i] = moved;
        est(st, nest, ppar);
        double* row = parpi.data() + i * cells;
        for (int c = 1; c <= st.ncoht; ++c) {
            const std::vector<double>& pc = st.p[c];
            double* cell = row + first[c];
            for (int k = 1; k <= st.nclass[c]; ++k) cell[k - 1] = (pc[k] - cell[k - 1]) / (parval - moved);
        }
        ppar[i] = parval;
    }
    est(st, nest, ppar);
    for (int c = 1; c <= st.ncoht; ++c)
        for (int k = 1; k <= st.nclass[c]; ++k) prob[first[c] + k - 1] = st.p[c][k];

    // A parameter leaves the cells of most cohorts unchanged (a survival those animals never
    // face, the sex proportion of another cohort): where one of the two quotient rows is all
    // zero in a cohort and the other finite, every term is a zero, the cohort's sum is +0 and
    // adding n(c) times it leaves the element as it is, so the cohort is passed over. Four
    // elements of a row are summed side by side, each in its own order of cells.
    std::vector<unsigned char> kind = rowkinds(st, parpi, first, cells);
    auto status = [&](int i, int c) { return kind[static_cast<std::size_t>(i) * (st.ncoht + 1) + c]; };
    auto passover = [&](int l, int m, int c) {
        int a = status(l, c), b = status(m, c);
        return std::isfinite(st.n[c]) && ((a == zero && b != unbounded) || (b == zero && a != unbounded));
    };
    constexpr int lanes = 4;
    for (int l = 1; l <= nest; ++l) {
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
            for (int c = 1; c <= st.ncoht; ++c) {
                if (passover(l, m[0], c) && passover(l, m[1], c) && passover(l, m[2], c) && passover(l, m[3], c))
                    continue;
                double sum0 = 0.0, sum1 = 0.0, sum2 = 0.0, sum3 = 0.0;
                const double *row0 = rowm[0], *row1 = rowm[1], *row2 = rowm[2], *row3 = rowm[3];
                for (long k = first[c], end = first[c] + st.nclass[c]; k < end; ++k)
                    if (prob[k] > 0.0) {
                        sum0 = sum0 + rowl[k] * row0[k] / prob[k];
                        sum1 = sum1 + rowl[k] * row1[k] / prob[k];
                        sum2 = sum2 + rowl[k] * row2[k] / prob[k];
                        sum3 = sum3 + rowl[k] * row3[k] / prob[k];
                    }
                const double sum[lanes] = {sum0, sum1, sum2, sum3};
                for (int q = 0; q < lanes; ++q) element[q] = element[q] + st.n[c] * sum[q];
            }
            for (int q = 0; q < lanes && m0 + q <= l; ++q) h[packed(l, m0 + q)] = element[q];
        }
        std::fprintf(st.err, "VC %7.2f%% done  \r", 100.0 * (l + 1) / (nest + 1));
    }

    parpi = std::vector<double>();
    st.tmem = before;
    std::fprintf(st.err, "\n *** INFO-- memory=%ld\n", st.tmem);
}

// Observed information in the betas ppar by central differences of the objective, into h, with
// vcmat holding the matrix V on the way; eps replaces a diagonal element that is exactly 0.
void observed(RunState& st, std::vector<double>& h, const std::vector<double>& ppar, matrix& vcmat) {
    int nest = st.nest;
    std::fprintf(st.G, "\n      MORLANDE varcov procedure...\n");
    std::fprintf(st.out, "Computing varcov matrix...\n");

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
    try {
        theta.assign(ppar.begin(), ppar.begin() + nest + 1);
        point = theta;
        step.resize(nest + 1);
    } catch (const std::bad_alloc&) {
        runerror(st, "allocating memory for Params");
    }
    for (int a = 1; a <= nest; ++a) step[a] = (std::fabs(theta[a]) + 1.0) * eps;

    // Every perturbed coordinate is formed afresh from the estimate, and put back after use.
    for (int a = 1; a <= nest; ++a) {
        double ha = step[a];
        double fx = est(st, nest, point);
        point[a] = theta[a] + (ha + ha);
        double f2H = est(st, nest, point);
        point[a] = theta[a] + ha;
        double fH = est(st, nest, point);
        point[a] = theta[a] - (ha + ha);
        double f2h = est(st, nest, point);
        point[a] = theta[a] - ha;
        double fh = est(st, nest, point);
        vcmat[a][a] = (16.0 * fH - f2H - 30.0 * fx + 16.0 * fh - f2h) / (ha * 12.0 * ha);

        for (int b = a + 1; b <= nest; ++b) {
            double hb = step[b];
            point[a] = theta[a] + ha;
            point[b] = theta[b] + hb;
            double fHiHj = est(st, nest, point);
            point[b] = theta[b] - hb;
            double fHihj = est(st, nest, point);
            point[a] = theta[a] - ha;
            point[b] = theta[b] + hb;
            double fhiHj = est(st, nest, point);
            point[b] = theta[b] - hb;
            double fhihj = est(st, nest, point);
            point[b] = theta[b];
            vcmat[a][b] = vcmat[b][a] = (fHiHj - fHihj - fhiHj + fhihj) / (ha * 4.0 * hb);
        }
        point[a] = theta[a];
        if (vcmat[a][a] == 0.0) vcmat[a][a] = eps;
    }

    for (int l = 1; l <= nest; ++l)
        for (int m = 1; m <= l; ++m) h[packed(l, m)] = vcmat[l][m];
}

// Derivative of the link itran1 at working value x whose real value is real: it carries the
// minimiser's Hessian of an identity design to the real scale.
double slope(int itran1, double x, double real) {
    switch (itran1) {
    case 1:
        return std::cos(x) / 2.0;
    case 2:
        return real * (1.0 - real);
    case 3:
        return x < 0.0 ? -1.0 : 1.0;
    default:
        return 1.0;
    }
}

}  // namespace

void varcov(RunState& st, std::vector<double>& g, std::vector<double>& h, std::vector<double>& ppar, int itran1) {
    int nest = st.nest;
    int order = std::max(nest, st.ncols);
    if (nest < 0 || static_cast<long>(h.size()) <= packed(order, order) || static_cast<int>(ppar.size()) <= order)
        runerror(st, "variance step: the estimates or the Hessian hold fewer than the " + std::to_string(order) +
                         " parameters of the model");

    // Common start. The work matrix is sized for the larger of NPAR and NEST, so that a model with
    // more working parameters than NPAR is reported, not overrun.
    std::fprintf(st.out, "allocating memory for vcmat...\n");
    int size = std::max(st.npar, nest);
    matrix vcmat;
    try {
        vcmat.assign(size + 1, std::vector<double>(size + 1, 0.0));
    } catch (const std::bad_alloc&) {
        runerror(st, "allocating memory for vcmat");
    }
    long vcbytes = 4L * (2L * (size + 1) * (size + 1) + size + 1);
    st.tmem += vcbytes;
    std::string beta_or_par = "Parameter";
    st.itrans = itran1;

    bool hessian = st.vcopt > 1;
    std::vector<double> link;  // link slopes at the estimates, for the Hessian of an identity design
    if (st.idmat == 1) {
        if (hessian) link.assign(ppar.begin(), ppar.begin() + nest + 1);
        for (int i = 1; i <= nest; ++i) ppar[i] = ss(st, i, 1, 1);
        st.itrans = 0;
        for (int i = 1; i <= nest && hessian; ++i) link[i] = slope(itran1, link[i], ppar[i]);
    }
    if (static_cast<int>(st.par.size()) <= nest) st.par.resize(nest + 1);
    for (int i = 1; i <= nest; ++i) st.par[i] = ppar[i];

    if (hessian) {
        std::fprintf(st.G, "\n         Hessian used for var-cov computation...\n");
        // The goodness-of-fit step that follows compares the data with the fitted model, not with
        // the minimiser's last trial point.
        est(st, nest, ppar);
    } else if (st.idmat == 1) {
        expected(st, h, ppar);
    } else {
        observed(st, h, ppar, vcmat);
        beta_or_par = "Beta      ";
    }

    std::fprintf(st.out, "inverting info matrix...\n");
    int ierinv = nest >= 1 ? matinv(st, h, g, 1, nest) : 0;
    if (ierinv == 130) {
        runwarn(st, "Variance-covariance matrix not positive-definite for Model");
        runwarn(st, "Ignore standard errors and V-C matrix.\n");
        runwarn(st, "Check to be sure the parameters are identifiable, but the problem may just be ill-conditioned.\n");
    }
    // The Hessian of an identity design is in the working parameters; the table shows real values.
    if (hessian && st.idmat == 1)
        for (int i = 1; i <= nest; ++i)
            for (int j = 1; j <= i; ++j) h[packed(i, j)] = h[packed(i, j)] * link[i] * link[j];

    if (st.detail) {
        std::fprintf(st.G, "\n\n                                                         95%% Confidence Interval\n");
        std::fprintf(st.G, "   I       %s             S(i)     Standard Error    Lower         Upper\n",
                     beta_or_par.c_str());
        std::fprintf(st.G, "  ---  -------------------- ------------ ------------ ------------ ------------\n");
        for (int i = 1; i <= st.ncols; ++i) {
            double se = std::sqrt(h[packed(i, i)]);
            if (st.idmat == 1) {
                double v = ss(st, i, 1, 1);
                std::fprintf(st.G, "%4d   %-20s%13.6f %12.6g %12.6g %12.6g\n", i, label(st, i), v, se, v - 1.96 * se,
                             v + 1.96 * se);
            } else {
                double v = ppar[i];
                std::fprintf(st.G, "%4d %-20s%12.6f %12.6g %12.6g %12.6g\n", i, label(st, i), v, se, v - 1.96 * se,
                             v + 1.96 * se);
            }
        }
    }

    if (st.detail && st.novar == 0) {
        std::fprintf(st.G, "%s", st.idmat == 1 ? "\n       " : "\n  Beta ");
        std::fprintf(st.G, "Variance-Covariance matrix of estimates on diagonal and below,\n");
        for (int i = 1; i <= nest; ++i)
            for (int j = 1; j <= i; ++j) vcmat[i][j] = vcmat[j][i] = h[packed(i, j)];
        std::fprintf(st.G, " ---+----------------------------------------------------------------\n");
        for (int i = 1; i <= nest; ++i) {
            for (int j = 1; j <= nest; ++j) {
                std::fprintf(st.G, "%26.16e", vcmat[j][i]);
                if (j >= 2 && (j % 10 == 0 || j == nest)) std::fprintf(st.G, "\n");
            }
            std::fprintf(st.G, "\n");
        }
    }

    if (st.idmat != 1 && st.detail) vcdlta(st, h, ppar, itran1);
    st.tmem -= vcbytes;
}
