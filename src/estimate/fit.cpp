// fit: the estimation stage of PROC ESTIMATE. Takes the fixed values and the initial values
// (converted to the working scale, with the real value each gives), evaluates the likelihood at the
// start and notes the cohorts whose cells do not sum to 1, minimises the negative log-likelihood
// and keeps the minimiser's result and warnings, for the report. An initial value that has no working value
// under the logit or sine link ends the run, as does an unknown result code of the minimiser. A fit
// whose estimates are its starting values bit for bit, from a start where every cell that holds
// animals lies at the probability floor (a flat likelihood, gradient zero), is warned about. In a
// script of the current language, cells that hold animals and that the model makes impossible end
// the run before the fit (impossiblecells), and cells at the floor at the estimates are warned
// about after it (floorcells).
#include <algorithm>
#include <cmath>
#include <memory>

#include "../core/textf.h"
#include "../model/gradient.h"
#include "../model/idle.h"
#include "../model/split.h"
#include "estimate.h"
#include "newton.h"

namespace {

[[noreturn]] void noworking(const Structure& model, int i, double v, const char* what) {
    char text[200];
    std::snprintf(text, sizeof text, "initial value %g of parameter %d (%s) %s", v, i,
                  i < static_cast<int>(model.slabel.size()) ? model.slabel[i].c_str() : "", what);
    runerror(text);
}

// Working-scale value of the real initial value v of parameter i.
double working(const Structure& model, Link itrans, int i, double v) {
    if (itrans == Link::sine) {
        // The arcsine of a value outside -1..1 is not a number, and the fit would start from it.
        if (v < 0.0 || v > 1.0) noworking(model, i, v, "lies outside 0..1: it has no sine-link value");
        return std::asin((v - 0.5) * 2);
    }
    if (itrans == Link::logit) {
        if (v >= 1.0) noworking(model, i, v, "is 1 or more: it has no logit");
        if (v > 0) return std::log(v / (1 - v));
    }
    return v;
}

void initialvalues(Likelihood& lik, Work& work, FitResult& result) {
    const Structure& model = *lik.model;
    for (int k = 0; k < model.nfixed; ++k) result.fixed.push_back(model.fix[k + 1]);
    for (int i = 1; i <= lik.nest; ++i) lik.par[i] = work.ppar[i];

    for (int i = 1; i <= model.nrows; ++i) {
        double v = lik.par[i];
        work.ppar[i] = working(model, lik.itrans, i, v);
        lik.par[i] = work.ppar[i];
        double r = ss(lik, i, 1, 1);
        result.initial.push_back({model.slabel[i], v, work.ppar[i], r});
    }
    for (int i = model.nrows + 1; i <= model.ncols; ++i) {
        lik.par[i] = work.ppar[i];
        result.initial.push_back({"", 0.0, work.ppar[i], 0.0});
    }
}

void sumcheck(const Likelihood& lik, FitResult& result) {
    const Study& study = *lik.study;
    for (int j = 1; j <= study.ncoht; ++j) {
        double s = 0.0;
        for (int k = 1; k <= study.nclass[j]; ++k) s += lik.p[j][k];
        if (dabs(1 - s) <= 0.0001) continue;
        result.cellsums.push_back({j, s, std::vector<double>(lik.p[j].begin() + 1, lik.p[j].begin() + study.nclass[j])});
    }
}

// The minimiser's count of significant digits as a whole number; a run whose steps were not
// numbers (a likelihood that could not be evaluated) reached none.
int digits(double w3) { return std::isfinite(w3) && std::fabs(w3) < 1e6 ? static_cast<int>(w3) : 0; }

void resultwarnings(FitResult& result, int ieropt) {
    switch (ieropt) {
    case 0:
        break;
    case 129:
        result.warn("Hessian matrix was not initialized positive definite for Model");
        break;
    case 130:
        result.warn("Rounding errors became dominant before parameters estimated");
        result.warn("to NSIG digits for Model");
        result.warn("Check to be sure the parameters are identifiable,");
        result.warn("but the problem may just be ill-conditioned.");
        break;
    case 131:
        result.warn("Number of function evaluations exceed MAXFN limit before");
        result.warn("parameters estimated to NSIG digits for Model");
        break;
    default:
        runerror("Unknown error message from OPMIZ subroutine.");
    }
}

// Whether every cell that holds animals lies below the probability floor 10^-nsig at the last
// evaluation: the likelihood is flat there, its gradient zero, and the minimiser stops at once.
bool atfloor(const Likelihood& lik) {
    const Study& study = *lik.study;
    const double eps = probfloor(lik);
    bool any = false;
    for (int c = 1; c <= study.ncoht; ++c)
        for (int j = 1; j <= study.nclass[c]; ++j) {
            if (!(study.obs[c][j] > 0)) continue;
            if (lik.p[c][j] >= eps) return false;
            any = true;
        }
    return any;
}

// The largest |g_i| max(1, |x_i|) over the working parameters, on the exact gradient at x, relative
// to max(1, |f|): how much the likelihood still changes, in parts of itself, for a relative step.
double relativegradient(const Likelihood& lik, const std::vector<double>& x, double f) {
    Likelihood at = lik;
    at.debug = 0;
    NullSink quiet;
    std::vector<double> g;
    gradient(at, quiet, x, g);
    double largest = 0.0;
    for (int i = 1; i <= lik.nest; ++i) {
        const double v = std::fabs(g[i]) * std::max(1.0, std::fabs(x[i]));
        if (!(v <= largest)) largest = v;  // a gradient that is not a number stays not a number
    }
    return largest / std::max(1.0, std::fabs(f));
}

// Names the working parameters the likelihood does not depend on.
void idlewarning(const Likelihood& lik, FitResult& result) {
    const Structure& model = *lik.model;
    const std::string list = idlelist(idleparameters(model, lik.study->nyrs, lik.nest));
    if (list.empty()) return;
    const bool several = list.find_first_of("-,a") != std::string::npos;
    const std::string shown = list.size() > 120 ? list.substr(0, list.rfind(", ", 120)) + ", ..." : list;
    const std::string them = several ? "them" : "it";
    const std::string why = model.idmat == Design::identity
                                ? "no PIM value names " + them
                                : std::string(several ? "their columns" : "its column") + " of the design matrix " +
                                      (several ? "are" : "is") + " 0 in every row a PIM value names";
    result.warn("model " + result.modnam + ": working parameter" + (several ? "s " : " ") + shown +
                     (several ? " enter" : " enters") + " no cell probability (" + why + "): the fit leaves " + them +
                     " at the starting value" + (several ? "s" : "") + ", with no standard error; leave " + them +
                     " out of ROWS and COLS");
}

}  // namespace

void fit(Sink& sink, const FitOptions& opt, Likelihood& lik, Work& work, FitResult& result) {
    lik.itrans = opt.itrans;
    lik.nsig = opt.nsig;
    lik.zerofloor = opt.zerofloor;
    impossiblecells(lik, result.modnam);
    advance(result, lik, Step::initial);
    if (lik.study->newkind) {
        result.sexline = true;
        // Summed over the histories each allows, DELTA2 and the default give a per-animal record one probability.
        result.delta2same = lik.study->sexrecord == SexRecord::animal && lik.model->dltaopt == DeltaOption::delta2;
    }
    initialvalues(lik, work, result);
    idlewarning(lik, result);
    advance(result, lik, Step::start);
    double f0 = est(lik, sink, work.ppar);
    sumcheck(lik, result);
    // A start where the likelihood is flat: the estimates below are the start itself, unless the
    // minimiser (or a random start) got away from it.
    const bool flat = lik.nest >= 1 && atfloor(lik);
    const std::vector<double> start = flat ? work.ppar : std::vector<double>{};

    advance(result, lik, Step::minimise);
    double xll;
    int ieropt;
    if (lik.nest < 1) {
        ieropt = 0;
        work.w[3] = 14;
        work.w[2] = 0;
        xll = f0;
    } else {
        Team team(lik, sink, opt.threads);
        // Exact gradients come one point at a time: each evaluation spreads its cells over the
        // threads instead (with the same parts for any number of threads, so the same digits).
        std::unique_ptr<Split> split;
        if (opt.exactgrad) split = std::make_unique<Split>(opt.threads);
        const SplitUse use(lik, split.get());
        Objective obj = objectives(lik, sink, team, opt.exactgrad);
        // A long fit shows how many evaluations it has made, every 64th (the end is not known).
        obj.value = [value = obj.value, &lik, &sink, what = result.modnam + " evaluations"](const std::vector<double>& x) {
            const double f = value(x);
            if (lik.nfcalls % 64 == 0) sink.count(what, lik.nfcalls, 0);
            return f;
        };
        ieropt = minimise(obj, lik, opt, work.ppar, work.h, work.g, &xll, work.w);
        sink.counted();
        result.optier = ieropt;
        // With the current defaults the gradient at the end decides whether the code is warned of.
        if (ieropt != 0 && !opt.gradconverged) result.warn(optmizwarning(ieropt));
    }
    for (int i = 1; i <= lik.nest; ++i) lik.par[i] = work.ppar[i];

    result.fval = xll;
    result.ieropt = ieropt;
    if (opt.starts > 0 && lik.nest >= 1) multistart(sink, opt, lik, work, result);
    result.digits = digits(work.w[3]);
    result.evaluations = static_cast<int>(work.w[2]);
    result.working.assign(work.ppar.begin(), work.ppar.begin() + lik.nest + 1);
    advance(result, lik, Step::minimised);
    if (opt.gradconverged && lik.nest >= 1) {
        result.gradient = relativegradient(lik, work.ppar, result.fval);
        result.converged = result.gradient <= converged_gradient;
        if (!result.converged) {
            if (result.ieropt != 0) result.warn(optmizwarning(result.ieropt));
            result.warn(textf("model %s: the fit stopped where the relative gradient is %.3g, above %g: it may not be "
                              "at the maximum; raise MAXFN or start it elsewhere (INIT, STARTS=)",
                              result.modnam.c_str(), result.gradient, converged_gradient));
        }
    }
    if (!result.converged) resultwarnings(result, result.ieropt);
    result.flat = flat && std::equal(start.begin() + 1, start.begin() + lik.nest + 1, work.ppar.begin() + 1);
    if (result.flat)
        result.warn("model " + result.modnam + " did not move from its starting values: there every cell that holds "
                    "animals has a probability below the floor " + textf("%g", std::pow(10.0, -opt.nsig)) +
                    " (10^-NSIG), where the likelihood is flat; give starting values nearer the data with INIT");
    advance(result, lik, Step::starts);
    if (result.starts.count > 0 && result.starts.bestfrom > 0) result.warn(startswarning(result.starts));
    result.defaults = opt.defaults;
    floorcells(lik, result.working, result);
}
