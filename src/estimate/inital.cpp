// inital: the INIT statement of PROC ESTIMATE. Its value statement sets initial values of the work
// vector on the scale of the real parameters: by label (SMART), all alike (ALL), unchanged (RETAIN),
// one statement per value up to END (VELDAN), one entry by index (B(i)=v), inverse-logit betas
// (Betas), or a plain list in which 0.995 or more becomes 0.99. A list longer than the work vector,
// an index outside it, or a value that is not a finite number, is fatal.
#include <cmath>

#include "../script/script.h"
#include "estimate.h"

namespace {

// Above about 37 the quotient is already exactly 1; where exp overflows it stays 1, not inf/inf.
double expit(double v) {
    double e = std::exp(v);
    return std::isinf(e) ? 1.0 : e / (e + 1);
}

void fits(RunState& st, const std::vector<double>& ppar, int last, const std::string& statement) {
    int mpar = static_cast<int>(ppar.size()) - 1;
    if (last > mpar)
        runerror(st, "INIT list longer than the " + std::to_string(mpar) + " entries of the work vector: " +
                         statement);
}

void smart(RunState& st, std::vector<double>& ppar) {
    // A category whose value word is missing leaves its parameters as they are.
    struct Category {
        const char* prefix;
        int at;  // the value's word
    } const categories[] = {{"SRV", 2}, {"PHI", 2}, {"PSI", 3}, {"MOV", 3}, {"P(", 4}, {"CP", 5}, {"CP*", 6}};
    for (int i = 1; i <= st.nrows && i < static_cast<int>(ppar.size()); ++i) {
        const std::string& label = i < static_cast<int>(st.slabel.size()) ? st.slabel[i] : std::string();
        for (const Category& c : categories)
            if (startsword(label, c.prefix) && st.lstwrd >= c.at) ppar[i] = numval(st, word(st, c.at));
    }
}

void veldan(RunState& st, FILE* F, std::vector<double>& ppar) {
    int i = 0;
    while (getcmd(st, F)) {
        ++i;
        if (sameword(word(st, 1), "END")) return;
        fits(st, ppar, i, st.lststr);
        ppar[i] = numval(st, word(st, 3));
    }
}

}  // namespace

void inital(RunState& st, FILE* F, std::vector<double>& ppar) {
    getcmd(st, F);
    st.indent = 3;
    std::fprintf(st.out, ">>>sub initial\n");
    std::fprintf(st.G, "INPUT--%s\n", st.lststr.c_str());

    const std::string& first = word(st, 1);
    if (sameword(first, "SMART")) {
        smart(st, ppar);
    } else if (sameword(first, "ALL")) {
        for (int i = 1; i <= st.nrows; ++i) ppar[i] = numval(st, word(st, 3));
    } else if (sameword(first, "RETAIN")) {
        if (st.modnum <= 1) {
            runwarn(st, "NO PREV MODEL FOR RETAIN");
        } else {
            for (int i = 1; i <= st.npar && i < static_cast<int>(ppar.size()); ++i)
                std::fprintf(st.G, "%d %f\n", i, ppar[i]);
        }
    } else if (sameword(first, "VELDAN")) {
        veldan(st, F, ppar);
    } else if (startsword(first, "B(")) {
        int i = intval(first.substr(2));
        if (i < 1 || i >= static_cast<int>(ppar.size()))
            runerror(st, "INIT index " + std::to_string(i) + " outside the " + std::to_string(ppar.size() - 1) +
                             " entries of the work vector: " + st.lststr);
        ppar[i] = expit(numval(st, word(st, 3)));
    } else if (startsword(first, "BETAS")) {
        fits(st, ppar, st.lstwrd - 1, st.lststr);
        for (int j = 2; j <= st.lstwrd; ++j) ppar[j - 1] = expit(numval(st, word(st, j)));
    } else {
        std::fprintf(st.out, ">>>words:%s,%s,%s.lstwrd=%d\n", word(st, 1).c_str(), word(st, 2).c_str(),
                     word(st, 3).c_str(), st.lstwrd);
        fits(st, ppar, st.lstwrd, st.lststr);
        for (int j = 1; j <= st.lstwrd; ++j) {
            std::fprintf(st.out, ">>>words(%d)=%s\n", j, word(st, j).c_str());
            double v = numval(st, word(st, j));
            ppar[j] = v < 0.995 ? v : 0.99;
        }
    }
}
