// estmat: PROC ESTIMATE. Reads the options and the sub-statements of one model (PIM block, FIXED,
// INIT, CONSTRAINT), prints the fixed and initial values, evaluates the likelihood at the start,
// minimises it, hands the estimates to the variance step and the goodness-of-fit step, writes the
// log-likelihood and AIC line and fills the model's record for PROC TEST. Fatal on a model without
// a PIM block, on FIXED or INIT before it, on NSIG outside 1..15, on TRANS=NO with a design matrix,
// and on an initial value that has no working value under the logit or sine link.
#include <algorithm>
#include <cmath>

#include "../model/model.h"
#include "../script/limits.h"
#include "../script/script.h"
#include "../variance/variance.h"
#include "estimate.h"
#include "gof.h"

namespace {

// The work vectors of one fit, indexed from 1.
struct Work {
    bool made = false;      // a PIM block has been read and the vectors exist
    int mpar = 0;           // max(nrows, ncols)
    std::vector<double> ppar, g, h, w;
};

void options(RunState& st) {
    modsave& rec = st.modsav[st.modnum];
    for (int i = 3; i <= st.lstwrd; ++i) {
        const std::string& w = word(st, i);
        const std::string& value = word(st, i + 2);
        if (sameword(w, "NSIG")) st.nsig = intval(value);
        if (sameword(w, "MAXFN")) st.maxfn = std::min(intval(value), maxevaluations);
        if (sameword(w, "NAME")) rec.modnam = value;
        if (sameword(w, "VARCOV") && startsword(value, "HESS")) st.vcopt = 2;
        if (startsword(w, "NOV")) st.novar = 1;
        if (startsword(w, "NOB")) st.nobinc = 1;
        if (startsword(w, "DEBUG")) st.debug = 100;
        if (startsword(w, "TRANS")) {
            if (startsword(value, "ABS")) st.itrans = 3;
            if (startsword(value, "NO")) st.itrans = 0;
            if (startsword(value, "LOG")) st.itrans = 2;
            if (startsword(value, "SIN")) st.itrans = 1;
        }
    }
    // Outside this range the probability floor 10^-NSIG is 0, 1 or below a double's precision.
    if (st.nsig < 1 || st.nsig > 15)
        runerror(st, "NSIG=" + std::to_string(st.nsig) + " is outside 1..15 in: " + st.lststr);
}

void makework(RunState& st, Work& work) {
    work.mpar = std::max(st.nrows, st.ncols);
    const std::size_t m = static_cast<std::size_t>(std::max(work.mpar, 0)) + 1;
    st.par.assign(m, 0.5);
    work.ppar.assign(m, 0.5);
    work.g.assign(m, 0.0);
    work.h.assign(m * (m + 1) / 2 + 1, 0.0);
    work.w.assign(std::max<std::size_t>(3 * m, 4), 0.0);  // w(1..3) hold the run statistics
    work.made = true;
    st.tmem += static_cast<long>(8 * (9 * m + m * (m + 1) / 2));
}

void constraintnote(RunState& st) {
    std::fprintf(st.G, "CONSTRAINTS not implimented in this version.  To constrain a parm, set pim to negative\n");
    std::fprintf(st.G, "  index (-j), then set fixed constant to value. [note: the first 2 fixed constants\n");
    std::fprintf(st.G, "  fix(0), and fix(1) are predefined to 0 and 1. So, the first fixed constant read\n");
    std::fprintf(st.G, "  from the list will correspond to a pim value of -2.]\n");
}

void needpim(RunState& st, const Work& work, const char* what) {
    if (!work.made)
        runerror(st, std::string(what) + " statement before the PIM statement of PROC ESTIMATE: " + st.lststr);
}

// Reads the sub-statements up to the next procedure statement.
void substatements(RunState& st, FILE* F, Work& work, int& nfixed) {
    while (!startsword(word(st, 1), "PROC")) {
        std::fprintf(st.out, ">>>>%s\n", word(st, 1).c_str());
        // Each test sees the statement the handler before it read last.
        if (startsword(word(st, 1), "PIM")) {
            st.indent = 3;
            getpim(st, F);
            st.nest = st.ncols;
            // Without a link the model would ignore the design matrix.
            if (st.itrans == 0 && st.idmat == 0)
                runerror(st, "TRANS=NO cannot be used with a design matrix (DESIGN without IDENT)");
            makework(st, work);
        }
        if (sameword(word(st, 1), "FIXED")) {
            needpim(st, work, "FIXED");
            consrt(st, nfixed, F);
        }
        if (startsword(word(st, 1), "INIT")) {
            needpim(st, work, "INIT");
            inital(st, F, work.ppar);
        }
        if (startsword(word(st, 1), "CONSTRAINT")) constraintnote(st);
        if (st.indent == 1) runwarn(st, "Unrecognized command after PROC ESTIMATE.");
        // At the end of the script there is no statement left to echo.
        if (getcmd(st, F)) std::fprintf(st.G, "INPUT--%s\n", st.lststr.c_str());
    }
}

[[noreturn]] void noworking(RunState& st, int i, double v, const char* what) {
    char text[200];
    std::snprintf(text, sizeof text, "initial value %g of parameter %d (%s) %s", v, i,
                  i < static_cast<int>(st.slabel.size()) ? st.slabel[i].c_str() : "", what);
    runerror(st, text);
}

// Working-scale value of the real initial value v of parameter i.
double working(RunState& st, int i, double v) {
    if (st.itrans == 1) {
        // The arcsine of a value outside -1..1 is not a number, and the fit would start from it.
        if (v < 0.0 || v > 1.0) noworking(st, i, v, "lies outside 0..1: it has no sine-link value");
        return std::asin((v - 0.5) * 2);
    }
    if (st.itrans == 2) {
        if (v >= 1.0) noworking(st, i, v, "is 1 or more: it has no logit");
        if (v > 0) return std::log(v / (1 - v));
    }
    return v;
}

void initialvalues(RunState& st, Work& work, int nfixed) {
    std::fprintf(st.G, "\n ===== FIXED VALUES:(NEGATIVE PIMS)\n");
    for (int k = 0; k < nfixed; ++k) std::fprintf(st.G, "%5d %14.8f\n", -k, st.fix[k + 1]);
    st.indent = 1;

    std::fprintf(st.G, "\n      Number of parameters in model  = %d\n", st.nrows);
    std::fprintf(st.G, "                           Lower    Upper\n");
    std::fprintf(st.G, "   I   Parameter   S(I)    Bound    Bound  Label\n");
    std::fprintf(st.G, "  ---  ---------  ------   -----    -----  --------------------\n");
    for (int i = 1; i <= st.nest; ++i) st.par[i] = work.ppar[i];

    std::fprintf(st.G, "\n       ==== INITIAL VALUES:(TRANSFORM=%d)\n", st.itrans);
    for (int i = 1; i <= st.nrows; ++i) {
        double v = st.par[i];
        work.ppar[i] = working(st, i, v);
        st.par[i] = work.ppar[i];
        double r = ss(st, i, 1, 1);
        std::fprintf(st.G, "%5d%20s %14.8f %14.8f %19.8f\n", i, st.slabel[i].c_str(), v, work.ppar[i], r);
    }
    for (int i = st.nrows + 1; i <= st.ncols; ++i) {
        st.par[i] = work.ppar[i];
        std::fprintf(st.G, "%5d                     %14.8f\n", i, work.ppar[i]);
    }
}

void sumcheck(RunState& st) {
    for (int j = 1; j <= st.ncoht; ++j) {
        double s = 0.0;
        for (int k = 1; k <= st.nclass[j]; ++k) s += st.p[j][k];
        if (dabs(1 - s) <= 0.0001) continue;
        std::fprintf(st.G, "\n *** WARNING : Cell probabilities do not sm to 1.0 for at least one cohort.\n");
        std::fprintf(st.G, "     Cohort %d does not sum to 1.0.(sum=%e)\n", j, s);
        std::fprintf(st.G, "\n *** WARNING : Results will be incorrect.\n");
        std::fprintf(st.G, "        P =");
        for (int k = 1; k <= st.nclass[j] - 1; ++k) std::fprintf(st.G, " %15.8e", st.p[j][k]);
    }
}

// The minimiser's count of significant digits as a whole number; a run whose steps were not
// numbers (a likelihood that could not be evaluated) reached none.
int digits(double w3) { return std::isfinite(w3) && std::fabs(w3) < 1e6 ? static_cast<int>(w3) : 0; }

void resultwarnings(RunState& st) {
    switch (st.ieropt) {
    case 0:
        break;
    case 129:
        runwarn(st, "Hessian matrix was not initialized positive definite for Model");
        break;
    case 130:
        runwarn(st, "Rounding errors became dominant before parameters estimated");
        runwarn(st, "to NSIG digits for Model");
        runwarn(st, "Check to be sure the parameters are identifiable,");
        runwarn(st, "but the problem may just be ill-conditioned.");
        break;
    case 131:
        runwarn(st, "Number of function evaluations exceed MAXFN limit before");
        runwarn(st, "parameters estimated to NSIG digits for Model");
        break;
    default:
        runerror(st, "Unknown error message from OPMIZ subroutine.");
    }
}

}  // namespace

// The statement stage: echo, record, defaults, options, and the sub-statements.
static void statements(RunState& st, FILE* F, Work& work, int& nfixed) {
    std::fprintf(st.G, "INPUT--%s\n", st.lststr.c_str());
    ++st.modnum;
    // The pre-scan counts every PROC ESTIMATE it reaches; one it could not see still gets a record.
    while (st.modnum >= static_cast<int>(st.modsav.size())) {
        modsave rec;
        rec.ipar.assign(static_cast<std::size_t>(std::max(st.npar, 0)) + 1, 0.0);
        st.modsav.push_back(rec);
    }
    modsave& rec = st.modsav[st.modnum];
    rec.xllval = -1e20;
    rec.ndfsav = 0;
    rec.modgof = 0;
    rec.modnam = "SUBMODEL" + std::to_string(st.modnum);

    st.nsig = 9;
    st.maxfn = 1000;
    st.novar = 0;
    st.nobinc = 0;
    st.nfcalls = 0;
    st.itrans = 2;
    st.idmat = 1;
    st.ncols = 0;
    st.fix[1] = 0.0;
    st.fix[2] = 1.0;
    st.fix[3] = -2.0;
    options(st);

    st.nest = st.npar;
    if (getcmd(st, F)) std::fprintf(st.G, "INPUT--%s\n", st.lststr.c_str());
    std::fprintf(st.out, "malloc in estmat: nest=%d npar=%d\n", st.nest, st.npar);
    substatements(st, F, work, nfixed);
    if (!work.made) runerror(st, "PROC ESTIMATE without a PIM statement (model " + rec.modnam + ")");
}

// The estimation stage: set-up tables, the start, the minimiser and the variance step. Returns the
// minimised negative log-likelihood.
static double estimation(RunState& st, Work& work, int nfixed) {
    int itran1 = st.itrans;
    initialvalues(st, work, nfixed);
    double f0 = est(st, st.nest, work.ppar);
    sumcheck(st);

    double xll;
    if (st.nest < 1) {
        st.ieropt = 0;
        work.w[3] = 14;
        work.w[2] = 0;
        xll = f0;
    } else {
        st.ieropt = optmiz(st, est, st.nest, st.nsig, st.maxfn, 0, work.ppar, work.h, work.g, &xll, work.w);
    }
    for (int i = 1; i <= st.nest; ++i) st.par[i] = work.ppar[i];

    if (st.detail) {
        std::fprintf(st.G, "\n     Final function value %14.8f (Error Return = %d)\n", xll, st.ieropt);
        std::fprintf(st.G, "     Number of significant digits   %5d\n", digits(work.w[3]));
        std::fprintf(st.G, "     Number of function evaluations %5d\n", static_cast<int>(work.w[2]));
    }
    resultwarnings(st);
    varcov(st, work.g, work.h, work.ppar, itran1);
    return xll;
}

// The driver always enters at the first stage (try number 1), which runs every stage.
void estmat(RunState& st, int, FILE* F) {
    Work work;
    int nfixed = 2;
    statements(st, F, work, nfixed);
    double xll = -estimation(st, work, nfixed);

    // The goodness-of-fit stage: from here on xll is the log-likelihood.
    if (st.idmat == 1 && st.nrows == st.ncols) gofstep(st, xll);
    if (st.detail)
        std::fprintf(st.G, "\n   Log-likelihood = %14.8f    Akaike Information Criterion = %14.8f\n", xll,
                     -2 * xll + 2 * st.nest);
    st.modsav[st.modnum].xllval = xll;
    st.modsav[st.modnum].nestsv = st.nest;
}
