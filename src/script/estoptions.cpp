// setdefaults and estoptions: the defaults every PROC ESTIMATE starts from and the options of its
// statement. Every word from the third on is tested against every option, values and "=" signs
// included, and every match applies; when two words set the same option the later one wins.
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "../core/limits.h"
#include "../core/textf.h"
#include "script.h"

namespace {

// SEED=: any whole number 0..2^64-1; the words a whole number of int range reads as keep their
// meaning and messages.
unsigned long long seedvalue(const Reader& rd, const std::string& value) {
    int small = 0;
    if (inttoken(value, small)) {
        if (small < 0) runerror("SEED=" + value + " must not be negative in: " + rd.stmt);
        return static_cast<unsigned long long>(small);
    }
    const std::size_t from = !value.empty() && (value[0] == '+' || value[0] == '-') ? 1 : 0;
    if (value.size() > from && value.find_first_not_of("0123456789", from) == std::string::npos) {
        if (value[0] == '-') runerror("SEED=" + value + " must not be negative in: " + rd.stmt);
        errno = 0;
        const unsigned long long seed = std::strtoull(value.c_str() + from, nullptr, 10);
        if (errno == ERANGE)
            runerror("SEED=" + value + " lies outside 0..18446744073709551615 (2^64 - 1) in: " + rd.stmt);
        return seed;
    }
    return static_cast<unsigned long long>(wholeval(rd, value, "SEED"));  // not a number: its message
}

}  // namespace

void setdefaults(FitOptions& opt, Structure& model) {
    opt.nsig = 9;
    opt.maxfn = 1000;
    opt.novar = false;
    opt.nobinc = false;
    opt.obsinfo = false;
    opt.exactgrad = false;
    opt.starts = 0;
    opt.bootstrap = 0;
    opt.seed = 1;
    opt.start.clear();
    opt.itrans = Link::logit;
    model.idmat = Design::identity;
    model.ncols = 0;
    model.fix[1] = 0.0;
    model.fix[2] = 1.0;
    model.fix[3] = -2.0;
    model.nfixed = 2;
    // The current defaults, each a field that an option can still change.
    applydefaults(opt, opt.defaults);
}

void estoptions(const Reader& rd, Report& rep, FitOptions& opt, std::string& name) {
    for (int i = 3; i <= rd.lstwrd; ++i) {
        const std::string& w = word(rd, i);
        // A MODEL statement among the options: the ";" that ends them is missing.
        if (opt.defaults == Defaults::current && (sameword(w, "MODEL") || sameword(w, "PIM")))
            runerror("a \";\" is missing after the options of PROC ESTIMATE: the " + upper(w) +
                     " statement that follows is read as options in: " + rd.stmt);
        const std::string& value = word(rd, i + 2);
        if (sameword(w, "NSIG")) opt.nsig = wholeval(rd, value, "NSIG");
        if (sameword(w, "MAXFN")) opt.maxfn = std::min(wholeval(rd, value, "MAXFN"), maxevaluations);
        if (sameword(w, "NAME")) name = value;
        if (sameword(w, "VARCOV") && startsword(value, "HESS")) opt.vcopt = VcMethod::hessian;
        // With the current defaults the observed information is the default; VARCOV=HESS asks otherwise.
        if (sameword(w, "VARCOV") && startsword(value, "HESS") && opt.defaults == Defaults::current) opt.obsinfo = false;
        if (sameword(w, "VARCOV") && startsword(value, "OBS")) opt.obsinfo = true;
        if (sameword(w, "VARCOV") && !startsword(value, "HESS") && !startsword(value, "OBS"))
            runerror("VARCOV=" + value + ": the variance is from HESS (the minimiser's Hessian) or OBS (the observed "
                          "information) in: " + rd.stmt);
        if (sameword(w, "GRADIENT")) {
            if (startsword(value, "EXACT"))
                opt.exactgrad = true;
            else if (startsword(value, "DIFF"))
                opt.exactgrad = false;
            else
                runerror("GRADIENT=" + value + ": the gradient is EXACT (worked out from the model) or DIFF "
                              "(differences of the likelihood) in: " + rd.stmt);
        }
        if (sameword(w, "STARTS")) opt.starts = wholeval(rd, value, "STARTS");
        if (sameword(w, "STARTS")) opt.startsgiven = true;
        if (sameword(w, "BOOTSTRAP")) opt.bootstrap = wholeval(rd, value, "BOOTSTRAP");
        if (sameword(w, "SEED")) opt.seed = seedvalue(rd, value);
        if (startsword(w, "NOV")) opt.novar = true;
        if (startsword(w, "NOB")) opt.nobinc = true;
        if (startsword(w, "DEBUG")) rep.debug = 100;
        if (startsword(w, "TRANS")) {
            if (startsword(value, "ABS")) opt.itrans = Link::absfrac;
            if (startsword(value, "NO")) opt.itrans = Link::none;
            if (startsword(value, "LOG")) opt.itrans = Link::logit;
            if (startsword(value, "SIN")) opt.itrans = Link::sine;
        }
    }
    unknownoptions(rd, rep, "ESTIMATE", {"NSIG", "MAXFN", "NAME", "VARCOV", "TRANS", "STARTS", "BOOTSTRAP", "SEED", "GRADIENT"},
                   {"NOV", "NOB", "DEBUG"});
    if (opt.starts < 0 || opt.starts > 100000) runerror("STARTS must lie in 0..100000 in: " + rd.stmt);
    if (opt.bootstrap < 0 || opt.bootstrap > 1000000) runerror("BOOTSTRAP must lie in 0..1000000 in: " + rd.stmt);
    // A P-value and a c-hat need a spread of replicates: one gives none, a few give rough figures.
    if (opt.bootstrap == 1)
        runerror("BOOTSTRAP=1: one replicate gives no P-value and no c-hat worth the name; give 100 replicates "
                      "or more (1000 for a P-value near 0.05) in: " + rd.stmt);
    if (opt.bootstrap > 1 && opt.bootstrap < 100)
        scriptwarn(rep, textf("BOOTSTRAP=%d: the P-value moves in steps of 1/%d and c-hat is rough; 100 replicates or "
                              "more (1000 for a P-value near 0.05) give figures to rely on",
                              opt.bootstrap, opt.bootstrap + 1));
    // Outside this range the probability floor 10^-NSIG is 0, 1 or below a double's precision.
    if (opt.nsig < 1 || opt.nsig > 15)
        runerror("NSIG=" + std::to_string(opt.nsig) + " is outside 1..15 in: " + rd.stmt);
}
