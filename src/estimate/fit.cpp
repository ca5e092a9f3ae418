// fit: the estimation stage of PROC ESTIMATE. Prints the fixed values and the initial values
// (converted to the working scale, with the real value each gives), evaluates the likelihood at the
// start and warns about cohorts whose cells do not sum to 1, minimises the negative log-likelihood
// and writes the minimiser's result lines and warnings. An initial value that has no working value
// under the logit or sine link ends the run, as does an unknown result code of the minimiser. A fit
// whose estimates are its starting values bit for bit, from a start where every cell that holds
// animals lies at the probability floor (a flat likelihood, gradient zero), is warned about. In a
// script of the current language, cells that hold animals and that the model makes impossible end
// the run before the fit (impossiblecells), and cells at the floor at the estimates are warned
// about after it (floorcells).
#include <algorithm>
#include <cmath>

#include "../core/textf.h"
#include "../model/idle.h"
#include "estimate.h"

namespace {

[[noreturn]] void noworking(const Structure& model, Report& rep, int i, double v, const char* what) {
    char text[200];
    std::snprintf(text, sizeof text, "initial value %g of parameter %d (%s) %s", v, i,
                  i < static_cast<int>(model.slabel.size()) ? model.slabel[i].c_str() : "", what);
    runerror(rep, text);
}

// Working-scale value of the real initial value v of parameter i.
double working(const Structure& model, Report& rep, Link itrans, int i, double v) {
    if (itrans == Link::sine) {
        // The arcsine of a value outside -1..1 is not a number, and the fit would start from it.
        if (v < 0.0 || v > 1.0) noworking(model, rep, i, v, "lies outside 0..1: it has no sine-link value");
        return std::asin((v - 0.5) * 2);
    }
    if (itrans == Link::logit) {
        if (v >= 1.0) noworking(model, rep, i, v, "is 1 or more: it has no logit");
        if (v > 0) return std::log(v / (1 - v));
    }
    return v;
}

void initialvalues(Report& rep, Likelihood& lik, Work& work) {
    const Structure& model = *lik.model;
    std::fprintf(rep.G, "\n ===== FIXED VALUES:(NEGATIVE PIMS)\n");
    for (int k = 0; k < work.nfixed; ++k) std::fprintf(rep.G, "%5d %14.8f\n", -k, model.fix[k + 1]);

    std::fprintf(rep.G, "\n      Number of parameters in model  = %d\n", model.nrows);
    std::fprintf(rep.G, "                           Lower    Upper\n");
    std::fprintf(rep.G, "   I   Parameter   S(I)    Bound    Bound  Label\n");
    std::fprintf(rep.G, "  ---  ---------  ------   -----    -----  --------------------\n");
    for (int i = 1; i <= lik.nest; ++i) lik.par[i] = work.ppar[i];

    std::fprintf(rep.G, "\n       ==== INITIAL VALUES:(TRANSFORM=%d)\n", static_cast<int>(lik.itrans));
    for (int i = 1; i <= model.nrows; ++i) {
        double v = lik.par[i];
        work.ppar[i] = working(model, rep, lik.itrans, i, v);
        lik.par[i] = work.ppar[i];
        double r = ss(lik, rep, i, 1, 1);
        std::fprintf(rep.G, "%5d%20s %14.8f %14.8f %19.8f\n", i, model.slabel[i].c_str(), v, work.ppar[i], r);
    }
    for (int i = model.nrows + 1; i <= model.ncols; ++i) {
        lik.par[i] = work.ppar[i];
        std::fprintf(rep.G, "%5d                     %14.8f\n", i, work.ppar[i]);
    }
}

void sumcheck(Report& rep, const Likelihood& lik) {
    const Study& study = *lik.study;
    for (int j = 1; j <= study.ncoht; ++j) {
        double s = 0.0;
        for (int k = 1; k <= study.nclass[j]; ++k) s += lik.p[j][k];
        if (dabs(1 - s) <= 0.0001) continue;
        std::fprintf(rep.G, "\n *** WARNING : Cell probabilities do not sm to 1.0 for at least one cohort.\n");
        std::fprintf(rep.G, "     Cohort %d does not sum to 1.0.(sum=%e)\n", j, s);
        std::fprintf(rep.G, "\n *** WARNING : Results will be incorrect.\n");
        std::fprintf(rep.G, "        P =");
        for (int k = 1; k <= study.nclass[j] - 1; ++k) std::fprintf(rep.G, " %15.8e", lik.p[j][k]);
    }
}

// The minimiser's count of significant digits as a whole number; a run whose steps were not
// numbers (a likelihood that could not be evaluated) reached none.
int digits(double w3) { return std::isfinite(w3) && std::fabs(w3) < 1e6 ? static_cast<int>(w3) : 0; }

void resultwarnings(Report& rep, int ieropt) {
    switch (ieropt) {
    case 0:
        break;
    case 129:
        runwarn(rep, "Hessian matrix was not initialized positive definite for Model");
        break;
    case 130:
        runwarn(rep, "Rounding errors became dominant before parameters estimated");
        runwarn(rep, "to NSIG digits for Model");
        runwarn(rep, "Check to be sure the parameters are identifiable,");
        runwarn(rep, "but the problem may just be ill-conditioned.");
        break;
    case 131:
        runwarn(rep, "Number of function evaluations exceed MAXFN limit before");
        runwarn(rep, "parameters estimated to NSIG digits for Model");
        break;
    default:
        runerror(rep, "Unknown error message from OPMIZ subroutine.");
    }
}

// Whether every cell that holds animals lies below the probability floor 10^-nsig at the last
// evaluation: the likelihood is flat there, its gradient zero, and the minimiser stops at once.
bool atfloor(const Likelihood& lik) {
    const Study& study = *lik.study;
    const double eps = std::pow(10.0, -lik.nsig);
    bool any = false;
    for (int c = 1; c <= study.ncoht; ++c)
        for (int j = 1; j <= study.nclass[c]; ++j) {
            if (!(study.obs[c][j] > 0)) continue;
            if (lik.p[c][j] >= eps) return false;
            any = true;
        }
    return any;
}

// Names the working parameters the likelihood does not depend on.
void idlewarning(Report& rep, const Likelihood& lik, const std::string& modnam) {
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
    runwarn(rep, "model " + modnam + ": working parameter" + (several ? "s " : " ") + shown +
                     (several ? " enter" : " enters") + " no cell probability (" + why + "): the fit leaves " + them +
                     " at the starting value" + (several ? "s" : "") + ", with no standard error; leave " + them +
                     " out of ROWS and COLS");
}

}  // namespace

void fit(Report& rep, const FitOptions& opt, Likelihood& lik, Work& work, FitResult& result) {
    lik.itrans = opt.itrans;
    lik.nsig = opt.nsig;
    impossiblecells(rep, lik, result.modnam);
    if (lik.study->newkind) {
        const bool animal = lik.study->sexrecord == SexRecord::animal;
        std::fprintf(rep.G, "\n     Observation model of the sex: %s\n",
                     animal ? "per animal (SEXRECORD=ANIMAL: an animal's sex known from one capture or more)"
                            : "per capture (SEXRECORD=CAPTURE: each capture's letter is its sexing)");
        // Summed over the histories each allows, DELTA2 and the default give a per-animal record one probability.
        if (animal && lik.model->dltaopt == DeltaOption::delta2)
            std::fprintf(rep.G, "     With the sex recorded per animal, DELTA2 gives the same likelihood as the default "
                                "sexing: a record says only that the sex became known at one capture or more.\n");
    }
    initialvalues(rep, lik, work);
    idlewarning(rep, lik, result.modnam);
    double f0 = est(lik, rep, work.ppar);
    sumcheck(rep, lik);
    // A start where the likelihood is flat: the estimates below are the start itself, unless the
    // minimiser (or a random start) got away from it.
    const bool flat = lik.nest >= 1 && atfloor(lik);
    const std::vector<double> start = flat ? work.ppar : std::vector<double>{};

    double xll;
    int ieropt;
    if (lik.nest < 1) {
        ieropt = 0;
        work.w[3] = 14;
        work.w[2] = 0;
        xll = f0;
    } else {
        Team team(lik, rep, rep.threads);
        Objective obj = objectives(lik, rep, team, opt.exactgrad);
        ieropt = optmiz(rep, obj, lik.nest, opt.nsig, opt.maxfn, 0, work.ppar, work.h, work.g, &xll, work.w);
    }
    for (int i = 1; i <= lik.nest; ++i) lik.par[i] = work.ppar[i];

    result.fval = xll;
    result.ieropt = ieropt;
    if (opt.starts > 0 && lik.nest >= 1) multistart(rep, opt, lik, work, result);
    xll = result.fval;
    ieropt = result.ieropt;
    result.digits = digits(work.w[3]);
    result.evaluations = static_cast<int>(work.w[2]);
    result.working.assign(work.ppar.begin(), work.ppar.begin() + lik.nest + 1);
    if (rep.detail) {
        std::fprintf(rep.G, "\n     Final function value %14.8f (Error Return = %d)\n", xll, ieropt);
        std::fprintf(rep.G, "     Number of significant digits   %5d\n", result.digits);
        std::fprintf(rep.G, "     Number of function evaluations %5d\n", result.evaluations);
    }
    resultwarnings(rep, ieropt);
    if (flat && std::equal(start.begin() + 1, start.begin() + lik.nest + 1, work.ppar.begin() + 1))
        runwarn(rep, "model " + result.modnam + " did not move from its starting values: there every cell that holds "
                     "animals has a probability below the floor " + textf("%g", std::pow(10.0, -opt.nsig)) +
                     " (10^-NSIG), where the likelihood is flat; give starting values nearer the data with INIT");
    if (result.starts.count > 0) multistartreport(rep, result, opt.shard);
    floorcells(rep, lik, result.working, result.modnam);
}
