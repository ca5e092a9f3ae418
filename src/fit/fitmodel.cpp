// fitmodel: one PROC ESTIMATE as a sequence of calls on a likelihood bound to the study and the
// model. Each step moves the result on (advance), so that a fault leaves a result that says how far
// the fit came; fitmodel then throws it with the fault (FitError).
#include "fitmodel.h"

#include <cmath>
#include <new>

#include "../estimate/estimate.h"
#include "../inference/inference.h"
#include "../core/packed.h"
#include "../model/histories.h"
#include "../stats/stats.h"
#include "../model/link.h"
#include "../variance/variance.h"

namespace {

// What the diagnostic dumps show of every listed cell: its first covariate.
void dumpcells(const Study& study, FitResult& result) {
    for (int c = 1; c <= study.ncoht; ++c)
        for (int j = 1; j < study.nclass[c]; ++j) {
            bool has = c < static_cast<int>(study.icov.size()) && j < static_cast<int>(study.icov[c].size());
            result.dumpcells.push_back({c, j, has ? study.icov[c][j][0] : 0.0});
        }
}

// Whether any animal of the study went unsexed at a capture (a U in its history).
bool unsexed(const Study& study) {
    for (int c = 1; c <= study.ncoht && c < static_cast<int>(study.caphis.size()); ++c)
        for (int j = 1; j < static_cast<int>(study.caphis[c].size()) && j < static_cast<int>(study.obs[c].size()); ++j)
            if (study.obs[c][j] > 0 && study.caphis[c][j].find_first_of("Uu") != std::string::npos) return true;
    return false;
}

void run(const Study& study, const Structure& model, const FitOptions& given, Sink& sink, Likelihood& lik,
         FitResult& result) {
    bootready(given, model, study, given.name);
    // A model of animals some of whose sex is unknown mixes the two sexes' likelihoods, which can
    // have more than one maximum: the current defaults start it from several points, as many as
    // the run's work allows.
    FitOptions opt = given;
    if (!opt.startsgiven && opt.mixturestarts > 0 && unsexed(study)) opt.starts = opt.mixturestarts;
    std::string fewer;  // warned with the starts' results
    if (!opt.startsgiven && opt.starts > 0) {
        const int asked = opt.starts;
        opt.starts = startsallowed(opt, lik);
        if (opt.starts < asked)
            fewer = ("model " + opt.name + ": " + std::to_string(opt.starts) + " random starts in place of the " +
                        std::to_string(asked) + " the defaults give a model with unsexed animals, as many as "
                        "this run's work allows (a lower MAXFN allows more; STARTS= asks for them)");
    }
    workbudget(opt, lik);

    result.itrans = opt.itrans;
    result.design = model.idmat;
    result.nrows = model.nrows;
    result.ncols = model.ncols;
    result.nest = lik.nest;
    result.sexrecord = study.sexrecord;
    result.novar = opt.novar;
    Work work;
    makework(model, opt.start, lik, work);

    fit(sink, opt, lik, work, result);
    if (!fewer.empty()) result.warn(fewer);
    varcov(sink, opt, opt.npar, lik, work.h, work.ppar, result);
    profilelimits(opt, study, lik, result);

    // From here on the figure is the log-likelihood.
    result.xll = -result.fval;
    if (model.idmat == Design::identity && model.nrows == model.ncols) gofstep(sink, opt, lik, result);
    // One footing for every model: the coefficients the goodness-of-fit step adds to an identity
    // design's log-likelihood, added here to the others, so that their AICs compare.
    if (opt.coefficients && !opt.nobinc && !result.multinomial) {
        for (int i = 1; i <= study.ncoht; ++i) {
            result.xll = result.xll + dlgama(study.n[i] + 1);
            for (int k = 1; k <= study.nclass[i]; ++k) result.xll = result.xll - dlgama(study.obs[i][k] + 1);
        }
        result.multinomial = true;
    }
    if (opt.bootstrap > 0) {
        advance(result, lik, Step::bootstrap);
        bootstrap(sink, opt, lik, result);
    }
    advance(result, lik, Step::done);
    result.aic = -2 * result.xll + 2 * result.nest;
    result.nonfinite = !std::isfinite(result.xll);
    if (result.nonfinite)
        result.warn("the log-likelihood of model " + result.modnam + " is " +
                    (std::isnan(result.xll) ? "nan" : result.xll > 0 ? "inf" : "-inf") +
                    ", not a finite number: the fit ran away and its estimates mean nothing; PROC TEST leaves "
                    "the model out" +
                    (result.itrans == Link::none ? " (without a link, TRANS=NO, the parameters can leave 0..1: "
                                                   "fit it with the logit link)"
                                                 : ""));
    positions(model, study.nyrs, result);
    predictions(model, opt, result);
}

}  // namespace

FitResult fitmodel(const Study& study, const Structure& model, const FitOptions& opt, Sink& sink) {
    FitResult result;
    result.modnum = opt.number;
    result.modnam = opt.name;
    Histories hist;
    Likelihood lik;
    bool wholemodel = false;
    auto failed = [&](const FatalError& fault) {
        advance(result, lik, result.reached);
        if (!result.dumps.empty()) dumpcells(study, result);
        return FitError(fault, std::move(result), wholemodel);
    };
    try {
        hist = encode(study);
        bind(lik, study, hist, model);
        lik.nest = model.ncols;
        lik.itrans = opt.itrans;
        lik.nsig = opt.nsig;
        lik.zerofloor = opt.zerofloor;
        lik.debug = opt.debug;
        try {
            run(study, model, opt, sink, lik, result);
        } catch (const ModelError&) {
            wholemodel = true;
            throw;
        }
    } catch (const FitError&) {
        throw;
    } catch (const FatalError& fault) {
        throw failed(fault);
    } catch (const std::bad_alloc&) {
        throw failed(FatalError("allocating memory for tables"));
    } catch (const std::exception& e) {
        throw failed(InternalError(std::string("in the run: ") + e.what()));
    }
    if (!result.dumps.empty()) dumpcells(study, result);
    return result;
}

void predictions(const Structure& model, const FitOptions& opt, FitResult& result) {
    const int n = model.ncols;
    const bool betas = static_cast<int>(result.working.size()) > n;
    const bool vc = result.vcerror == 0 && result.vc.size() > packed(n, n);
    for (const PredictRow& r : opt.predict) {
        Prediction p{r.kind, r.label, r.covariate, r.value, NAN, NAN, NAN, NAN};
        if (betas && static_cast<int>(r.row.size()) > n) {
            double x = 0.0, var = 0.0;
            for (int k = 1; k <= n; ++k) x += r.row[k] * result.working[k];
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= n; ++j) var += r.row[i] * r.row[j] * result.vc[packed(std::max(i, j), std::min(i, j))];
            p.estimate = logistic(x);
            if (vc && var >= 0.0) {
                const double sx = std::sqrt(var);
                p.se = p.estimate * (1.0 - p.estimate) * sx;
                p.lower = logistic(x - 1.96 * sx);
                p.upper = logistic(x + 1.96 * sx);
            }
        }
        result.predictions.push_back(p);
    }
}

void positions(const Structure& model, int nyrs, FitResult& result) {
    const std::vector<Estimate>& reals = model.idmat == Design::identity ? result.estimates : result.reals;
    auto add = [&](PimKind kind, int sex, int occasion, int v) {
        Position p;
        p.cell = {kind, sex, occasion};
        if (v > 0) {
            p.real = v;
            if (v <= static_cast<int>(reals.size())) {
                p.estimate = reals[v - 1].estimate;
                p.se = reals[v - 1].se;
                p.aside = !reals[v - 1].flag.empty();
            }
        } else if (1 - v < static_cast<int>(model.fix.size())) {
            p.estimate = model.fix[1 - v];
        }
        result.positions.push_back(p);
    };
    for (int s = 0; s < 2; ++s)
        for (int t = 1; t < nyrs; ++t) add(PimKind::phi, s, t, model.jsrv[s][t - 1]);
    for (int s = 0; s < 2; ++s)
        for (int t = 2; t <= nyrs; ++t) add(PimKind::p, s, t, model.jp[s][t - 2]);
    for (int t = 1; t <= nyrs; ++t) add(PimKind::pi, -1, t, model.jpi[t - 1]);
    if (model.dltaopt != DeltaOption::none)
        for (int s = 0; s < 2; ++s)
            for (int t = 1; t <= nyrs; ++t) add(PimKind::dlta, s, t, model.jdlta[s][t - 1]);
}
