// inital: the INIT statement of PROC ESTIMATE. Its value statement sets initial values of the work
// vector on the scale of the real parameters: by label (SMART), all alike (ALL), unchanged (RETAIN),
// one statement per value up to END (VELDAN), one entry by index (B(i)=v), inverse-logit betas
// (Betas), or a plain list in which 0.995 or more becomes 0.99. A list longer than the work vector,
// an index outside it, or a value that is not a finite number, is fatal.
#include <cmath>

#include "../core/textf.h"
#include "script.h"

namespace {

// Above about 37 the quotient is already exactly 1; where exp overflows it stays 1, not inf/inf.
double expit(double v) {
    double e = std::exp(v);
    return std::isinf(e) ? 1.0 : e / (e + 1);
}

void fits(const std::vector<double>& ppar, int last, const std::string& statement) {
    int mpar = static_cast<int>(ppar.size()) - 1;
    if (last > mpar)
        runerror("INIT list longer than the " + std::to_string(mpar) + " entries of the work vector: " +
                         statement);
}

void smart(const Reader& rd, const Structure& model, std::vector<double>& ppar) {
    // A category whose value word is missing leaves its parameters as they are.
    struct Category {
        const char* prefix;
        int at;  // the value's word
    } const categories[] = {{"SRV", 2}, {"PHI", 2}, {"PSI", 3}, {"MOV", 3}, {"P(", 4}, {"CP", 5}, {"CP*", 6}};
    for (int i = 1; i <= model.nrows && i < static_cast<int>(ppar.size()); ++i) {
        const std::string& label = i < static_cast<int>(model.slabel.size()) ? model.slabel[i] : std::string();
        for (const Category& c : categories)
            if (startsword(label, c.prefix) && rd.lstwrd >= c.at) ppar[i] = numval(rd, word(rd, c.at), "INIT value");
    }
}

void veldan(Reader& rd, Report& rep, std::vector<double>& ppar) {
    int i = 0;
    while (getcmd(rd, rep)) {
        ++i;
        if (sameword(word(rd, 1), "END")) return;
        if (startsword(word(rd, 1), "PROC")) {
            scriptwarn(rep, "the VELDAN list has no END before " + word(rd, 1) + " " + word(rd, 2) + ", which is run next");
            return;
        }
        fits(ppar, i, rd.stmt);
        ppar[i] = numval(rd, word(rd, 3), "INIT value");
    }
}

}  // namespace

void inital(Reader& rd, Report& rep, const Structure& model, int modnum, int npar, std::vector<double>& ppar) {
    getcmd(rd, rep);
    rd.indent = 3;
    rep.trace(">>>sub initial\n");
    if (startsword(word(rd, 1), "PROC")) {
        // No value statement: the procedure statement is left for the driver.
        if (!rd.cmdeof)
            scriptwarn(rep, "INIT has no value statement before " + word(rd, 1) + " " + word(rd, 2) + ", which is run next");
        return;
    }
    std::fprintf(rep.G, "INPUT--%s\n", rd.lststr.c_str());

    const std::string& first = word(rd, 1);
    if (sameword(first, "SMART")) {
        smart(rd, model, ppar);
    } else if (sameword(first, "ALL")) {
        for (int i = 1; i <= model.nrows; ++i) ppar[i] = numval(rd, word(rd, 3), "INIT value");
    } else if (sameword(first, "RETAIN")) {
        if (modnum <= 1) {
            scriptwarn(rep, "NO PREV MODEL FOR RETAIN");
        } else {
            for (int i = 1; i <= npar && i < static_cast<int>(ppar.size()); ++i) std::fprintf(rep.G, "%d %f\n", i, ppar[i]);
        }
    } else if (sameword(first, "VELDAN")) {
        veldan(rd, rep, ppar);
    } else if (startsword(first, "B(")) {
        // B(i)=v: the index between the parentheses, a whole number.
        std::string inside = first.substr(2);
        if (!inside.empty() && inside.back() == ')') inside.pop_back();
        int i = wholeval(rd, inside, "INIT index");
        if (i < 1 || i >= static_cast<int>(ppar.size()))
            runerror("INIT index " + std::to_string(i) + " outside the " + std::to_string(ppar.size() - 1) +
                              " entries of the work vector: " + rd.stmt);
        ppar[i] = expit(numval(rd, word(rd, 3), "INIT value"));
    } else if (startsword(first, "BETAS")) {
        fits(ppar, rd.lstwrd - 1, rd.stmt);
        for (int j = 2; j <= rd.lstwrd; ++j) ppar[j - 1] = expit(numval(rd, word(rd, j), "INIT value"));
    } else {
        rep.trace(textf(">>>words:%s,%s,%s.lstwrd=%d\n", word(rd, 1).c_str(), word(rd, 2).c_str(),
                     word(rd, 3).c_str(), rd.lstwrd));
        fits(ppar, rd.lstwrd, rd.stmt);
        for (int j = 1; j <= rd.lstwrd; ++j) {
            rep.trace(textf(">>>words(%d)=%s\n", j, word(rd, j).c_str()));
            double v = numval(rd, word(rd, j), "INIT value");
            ppar[j] = v < 0.995 ? v : 0.99;
        }
    }
}
