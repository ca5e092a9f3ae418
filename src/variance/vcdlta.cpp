// vcdlta: delta-method variances of the real parameters of a design-matrix model.
// V_real = G * V_beta * G', G the Jacobian of the reals in the betas by forward differences of
// step 1e-6; then the table of real parameters with symmetric 95% limits (not clamped to [0, 1])
// and, unless NOV, their variance-covariance matrix with the correlations above the diagonal.
// The fractional-part link is applied as the model applies it, frac(|x|), in the Jacobian and in
// the table. A variance that is not positive leaves its correlations as covariances; a negative
// one prints a not-a-number standard error. Fatal through runerror: a table that cannot be
// allocated, vectors or a design matrix smaller than the model, a covariate code outside
// -101..-120.
// dm: the design entry of real parameter i and beta j, a covariate code reading covariate
// floor(-v - 101) of cohort 0, cell 0, which no data line fills (so it counts as 0).
#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "../script/script.h"
#include "variance.h"

namespace {

using matrix = std::vector<std::vector<double>>;

long packed(int i, int j) { return static_cast<long>(i) * (i - 1) / 2 + j; }

const char* label(const RunState& st, int i) {
    return i >= 0 && i < static_cast<int>(st.slabel.size()) ? st.slabel[i].c_str() : "";
}

// A square work matrix of order size, rows and columns from 1; its bytes are added to bytes.
matrix create(RunState& st, int size, const std::string& name, long& bytes) {
    matrix table;
    try {
        table.resize(size + 1);
    } catch (const std::bad_alloc&) {
        runerror(st, "allocating memory for " + name + "\n");
    }
    bytes += 4L * (size + 1);
    for (std::vector<double>& row : table) {
        try {
            row.assign(size + 1, 0.0);
        } catch (const std::bad_alloc&) {
            runerror(st, "allocating memory for " + name + "()");
        }
        bytes += 8L * (size + 1);
    }
    return table;
}

// The real value of linear predictor x as the Jacobian sees it: identity for no link.
double jacobianlink(int itran1, double x) {
    switch (itran1) {
    case 2: {
        double e = std::exp(x);
        return e / (e + 1.0);
    }
    case 1:
        return std::sin(x) / 2.0 + 0.5;
    case 3:
        return std::fabs(x) - std::floor(std::fabs(x));
    default:
        return x;
    }
}

// The real value of linear predictor x as the table shows it: logistic for no link.
double tablelink(int itran1, double x) {
    switch (itran1) {
    case 1:
        return std::sin(x) / 2.0 + 0.5;
    case 3:
        return std::fabs(x) - std::floor(std::fabs(x));
    default: {
        double e = std::exp(x);
        return e / (e + 1.0);
    }
    }
}

}  // namespace

double dm(RunState& st, int i, int j) {
    if (i < 0 || i >= static_cast<int>(st.desmat.size()) || j < 0 || j >= static_cast<int>(st.desmat[i].size()))
        runerror(st, "design matrix has no entry for row " + std::to_string(i) + ", column " + std::to_string(j));
    double v = st.desmat[i][j];
    if (!(v < -100.0)) return v;
    double code = std::floor(-v - 101.0);
    if (code < 0.0 || code > 19.0) {
        char text[120];
        std::snprintf(text, sizeof text, "DESIGN ENTRY %g OF ROW %d NAMES NO COVARIATE (-101 TO -120)", v, i);
        runerror(st, text);
    }
    if (st.icov.empty() || st.icov[0].empty()) return 0.0;
    return st.icov[0][0][static_cast<int>(code)];
}

void vcdlta(RunState& st, const std::vector<double>& h, std::vector<double>& ppar, int itran1) {
    int nrows = st.nrows, ncols = st.ncols, nest = st.nest;
    if (static_cast<long>(h.size()) <= packed(nest, nest) || static_cast<int>(ppar.size()) <= ncols)
        runerror(st, "delta method: the betas or their matrix hold fewer than the " + std::to_string(std::max(nest, ncols)) +
                         " parameters of the model");
    int mpar = std::max({nrows, ncols, nest});

    long bytes = 0;
    matrix vcmat = create(st, mpar, "vcmat", bytes);
    matrix grad = create(st, mpar, "grad", bytes);
    st.tmem += bytes;

    for (int i = 1; i <= nest; ++i)
        for (int j = 1; j <= i; ++j) vcmat[i][j] = vcmat[j][i] = h[packed(i, j)];

    // Forward differences; the unperturbed predictor takes the stored step's share back out.
    for (int i = 1; i <= nrows; ++i)
        for (int j = 1; j <= ncols; ++j) {
            double parval = ppar[j];
            ppar[j] = parval + 1e-6;
            double sm = 0.0;
            for (int k = 1; k <= ncols; ++k) sm = sm + dm(st, i, k) * ppar[k];
            double sm2 = sm + dm(st, i, j) * (parval - ppar[j]);
            sm = jacobianlink(itran1, sm);
            sm2 = jacobianlink(itran1, sm2);
            grad[i][j] = (sm2 - sm) / (parval - ppar[j]);
            ppar[j] = parval;
        }

    long tmpbytes = 0;
    matrix tmp = create(st, mpar, "tmp", tmpbytes);
    st.tmem += tmpbytes;
    for (int i = 1; i <= nrows; ++i)
        for (int j = 1; j <= ncols; ++j) {
            double sum = 0.0;
            for (int k = 1; k <= ncols; ++k) sum = sum + grad[i][k] * vcmat[k][j];
            tmp[i][j] = sum;
        }
    for (int i = 1; i <= nrows; ++i)
        for (int j = 1; j <= nrows; ++j) {
            double sum = 0.0;
            for (int k = 1; k <= ncols; ++k) sum = sum + tmp[i][k] * grad[j][k];
            vcmat[i][j] = sum;
        }

    std::fprintf(st.G, "\n\n                                                         95%% Confidence Interval\n");
    std::fprintf(st.G, "   I    Parameter              S(i)     Standard Error    Lower         Upper\n");
    std::fprintf(st.G, "  ---  -------------------- ------------ ------------ ------------ ------------\n");
    st.itrans = itran1;
    for (int i = 1; i <= nrows; ++i) {
        double separ = std::sqrt(vcmat[i][i]);
        double x = 0.0;
        for (int k = 1; k <= ncols; ++k) x = x + dm(st, i, k) * ppar[k];
        double xphi = tablelink(itran1, x);
        double lci = xphi - 1.96 * separ;
        double uci = xphi + 1.96 * separ;
        std::fprintf(st.G, "%4d %-20s%12.6f %12.6f %12.6f %12.6f\n", i, label(st, i), xphi, separ, lci, uci);
    }

    if (st.novar == 0) {
        std::fprintf(st.G, "\nVariance-Covariance matrix of estimates on diagonal and below,\n");
        std::fprintf(st.G, "      Correlation matrix of estimates above diagonal.\n");
        for (int i = 1; i <= nrows; ++i)
            for (int j = i + 1; j <= nrows; ++j)
                if (vcmat[i][i] > 0.0 && vcmat[j][j] > 0.0)
                    vcmat[j][i] = vcmat[i][j] / std::sqrt(vcmat[i][i] * vcmat[j][j]);
        for (int i = 1; i <= nrows; ++i) {
            std::fprintf(st.G, "    |\n %3d|%12.5f", i, vcmat[1][i]);
            for (int j = 2; j <= nrows; ++j) {
                std::fprintf(st.G, "%12.5f", vcmat[j][i]);
                if (j % 6 == 0 || j == nrows) std::fprintf(st.G, "\n    |");
            }
        }
    }

    st.tmem -= bytes + tmpbytes;
}
