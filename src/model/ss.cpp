// ss: the real parameter that PIM value i names, for cell icls of cohort icoht.
// A value i <= 0 is the fixed constant fix[1 - i], already a probability. Otherwise the linear
// predictor x of design row i (working parameter i itself with an identity design) goes through
// the link: sine sin(x)/2 + 0.5, logit exp(x)/(exp(x) + 1) with x clamped to [-40, 40], or the
// fractional part of |x|; with no link par[i] is returned as it stands. A design entry d below
// -100 is no coefficient but covariate floor(-d - 101) of the cell.
// Fatal through runerror: i above the real parameters the model has (the smaller of nreal and the
// design rows), or above the working vector where par[i] is read directly; a PIM value below the
// fixed-constant table; a covariate code outside -101..-120; a link code other than 0..3.
#include <algorithm>
#include <cmath>
#include <string>

#include "../script/script.h"
#include "model.h"

namespace {

[[noreturn]] void beyond(RunState& st, int i, int bound) {
    runerror(st, "S(I) IN CELL PROBABILITY WITH I>NPAR (" + std::to_string(i) + ">" + std::to_string(bound) + ")");
}

int lastindex(std::size_t size) { return static_cast<int>(size) - 1; }

// The value design entry e of row i stands for in cell icls of cohort icoht.
double entry(RunState& st, double e, int i, int icoht, int icls) {
    if (!(e < -100.0)) return e;
    double code = std::floor(-e - 101.0);
    if (code < 0.0 || code > 19.0) {
        char text[120];
        std::snprintf(text, sizeof text, "DESIGN ENTRY %g OF ROW %d NAMES NO COVARIATE (-101 TO -120)", e, i);
        runerror(st, text);
    }
    if (icoht < 0 || icoht > lastindex(st.icov.size()) || icls < 0 || icls > lastindex(st.icov[icoht].size()))
        runerror(st, "COVARIATE OF ROW " + std::to_string(i) + " ASKED FOR CELL " + std::to_string(icls) +
                         " OF COHORT " + std::to_string(icoht) + ", WHICH HAS NO COVARIATES");
    return st.icov[icoht][icls][static_cast<int>(code)];
}

}  // namespace

double ss(RunState& st, int i, int icoht, int icls) {
    int bound = st.nreal;
    if (st.nrows > 0) bound = std::min(bound, st.nrows);
    if (i > bound) beyond(st, i, bound);

    if (i <= 0) {
        // i is at most 0, so 1 - i >= 1; only the table's upper end can be missed.
        if (1 - i > lastindex(st.fix.size()))
            runerror(st, "PIM VALUE " + std::to_string(i) + " NAMES NO FIXED CONSTANT (LOWEST IS " +
                             std::to_string(2 - static_cast<int>(st.fix.size())) + ")");
        return st.fix[1 - i];
    }
    if (st.itrans < 0 || st.itrans > 3) runerror(st, "UNKNOWN LINK TRANSFORM ITRANS=" + std::to_string(st.itrans));

    double x = 0.0;
    if (st.itrans == 0 || st.idmat == 1) {
        if (i > lastindex(st.par.size())) beyond(st, i, lastindex(st.par.size()));
        if (st.itrans == 0) return st.par[i];
        x = st.par[i];
    } else {
        if (i > lastindex(st.desmat.size())) beyond(st, i, lastindex(st.desmat.size()));
        const std::vector<double>& row = st.desmat[i];
        if (st.ncols > lastindex(row.size()) || st.ncols > lastindex(st.par.size()))
            runerror(st, "DESIGN ROW " + std::to_string(i) + " OR THE WORKING VECTOR HOLDS FEWER THAN NCOLS=" +
                             std::to_string(st.ncols) + " ENTRIES");
        for (int c = 1; c <= st.ncols; ++c) x = x + st.par[c] * entry(st, row[c], i, icoht, icls);
    }

    return link(st.itrans, x);
}
