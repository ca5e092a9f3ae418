// estmat: PROC ESTIMATE, one fit as a sequence of calls. The statement stage echoes the statement,
// takes the next record of the table of models, sets the defaults and reads the options and the
// sub-statements of the model; the fit then runs the minimiser, the variance step and, for an
// identity design with as many real as working parameters, the goodness-of-fit step, then the
// parametric bootstrap with BOOTSTRAP, writes the log-likelihood and AIC line and saves the result
// in the model's record for PROC TEST. A log-likelihood that is not a finite number (a fit that ran
// away, as one without a link can) is flagged in the result and warned about: PROC TEST leaves such
// a model out.
#include <cmath>
#include <memory>

#include "../inference/inference.h"
#include "../variance/variance.h"
#include "driver.h"

void startfit(RunState& st, Work& work, FitResult& result) {
    Report& rep = st.rep;
    Reader& rd = st.rd;
    Saved& saved = st.saved;
    const std::string at = rep.where;  // the PROC ESTIMATE statement
    std::fprintf(rep.G, "INPUT--%s\n", rd.lststr.c_str());
    ++saved.modnum;
    // The pre-scan counts every PROC ESTIMATE it reaches; one it could not see still gets a record.
    while (saved.modnum >= static_cast<int>(saved.modsav.size())) saved.modsav.push_back(modsave{});
    modsave& rec = saved.modsav[saved.modnum];
    rec.xllval = -1e20;
    rec.ndfsav = 0;
    rec.modgof = 0;
    rec.fit.reset();
    rec.nonfinite = false;
    result = FitResult{};
    result.modnum = saved.modnum;
    result.modnam = "SUBMODEL" + std::to_string(saved.modnum);

    setdefaults(st.opt, st.model, st.lik);
    estoptions(rd, rep, st.opt, result.modnam);
    rec.modnam = result.modnam;

    st.lik.nest = st.sizes.npar;
    if (getcmd(rd, rep)) std::fprintf(rep.G, "INPUT--%s\n", rd.lststr.c_str());
    std::fprintf(rep.out, "malloc in estmat: nest=%d npar=%d\n", st.lik.nest, st.sizes.npar);
    work = Work{};
    readmodel(rd, rep, st.sizes, st.study, st.model, st.opt, st.lik, work, saved.modnum);
    if (!work.made) runerror(rep, "PROC ESTIMATE without a PIM statement (model " + result.modnam + ")");
    bootready(rep, st.opt, st.model, st.study, result.modnam);
    {
        const std::string now = rep.where;
        rep.where = at;
        workbudget(rep, st.opt, st.lik, result.modnam);
        rep.where = now;
    }
    // The likelihood is ready to be evaluated for this model.
    st.lik.itrans = st.opt.itrans;
    st.lik.nsig = st.opt.nsig;
}

namespace {

// What the model gives at every PIM position: the estimate of the real parameter the PIM names (a
// design matrix's real parameters at covariates 0), or the fixed constant.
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

}  // namespace

void runfit(RunState& st, Work& work, FitResult& result) {
    Report& rep = st.rep;
    const Structure& model = st.model;
    result.itrans = st.opt.itrans;
    result.design = model.idmat;
    result.nrows = model.nrows;
    result.ncols = model.ncols;
    result.nest = st.lik.nest;
    result.sexrecord = st.study.sexrecord;

    fit(rep, st.opt, st.lik, work, result);
    varcov(rep, st.opt, st.sizes.npar, st.lik, work.h, work.ppar, result);

    // From here on the figure is the log-likelihood.
    result.xll = -result.fval;
    if (model.idmat == Design::identity && model.nrows == model.ncols)
        gofstep(rep, st.opt, st.lik, st.sizes.mxcl1, result);
    if (st.opt.bootstrap > 0) bootstrap(rep, st.opt, st.lik, result);
    result.aic = -2 * result.xll + 2 * result.nest;
    result.nonfinite = !std::isfinite(result.xll);
    if (rep.detail)
        std::fprintf(rep.G, "\n   Log-likelihood = %14.8f    Akaike Information Criterion = %14.8f\n", result.xll,
                     result.aic);
    if (result.nonfinite)
        runwarn(rep, "the log-likelihood of model " + result.modnam + " is " +
                         (std::isnan(result.xll) ? "nan" : result.xll > 0 ? "inf" : "-inf") +
                         ", not a finite number: the fit ran away and its estimates mean nothing; PROC TEST leaves "
                         "the model out" +
                         (result.itrans == Link::none ? " (without a link, TRANS=NO, the parameters can leave 0..1: "
                                                        "fit it with the logit link)"
                                                      : ""));
    positions(model, st.study.nyrs, result);
}

void estmat(RunState& st) {
    Work work;
    FitResult result;
    const std::size_t warned = st.rep.warned.size();
    startfit(st, work, result);
    runfit(st, work, result);
    result.warnings.assign(st.rep.warned.begin() + static_cast<long>(warned), st.rep.warned.end());

    // A record is reused after PROC TEST: a fit without the goodness-of-fit test leaves it none, not
    // the test of the record's earlier model.
    modsave& rec = st.saved.modsav[result.modnum];
    rec.ndfsav = result.gof.ran ? result.gof.ndf : 0;
    rec.modgof = result.gof.ran ? result.gof.prob : 0.0;
    rec.gofg = result.gof.ran ? result.gof.chisq : 0.0;
    rec.gofdf = result.gof.ran ? result.gof.ndf : 0;
    rec.xllval = result.xll;
    rec.nestsv = result.nest;
    rec.nonfinite = result.nonfinite;
    rec.fit = std::make_shared<const FitResult>(std::move(result));
    st.log.fits.push_back(rec.fit);
}
