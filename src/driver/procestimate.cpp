// estmat: PROC ESTIMATE, one fit as a sequence of calls. The statement stage echoes the statement,
// takes the next record of the table of models, sets the defaults and reads the options and the
// sub-statements of the model; the fit then runs the minimiser, the variance step and, for an
// identity design with as many real as working parameters, the goodness-of-fit step, writes the
// log-likelihood and AIC line and saves the result in the model's record for PROC TEST.
#include <memory>

#include "../variance/variance.h"
#include "driver.h"

void startfit(RunState& st, Work& work, FitResult& result) {
    Report& rep = st.rep;
    Reader& rd = st.rd;
    Saved& saved = st.saved;
    std::fprintf(rep.G, "INPUT--%s\n", rd.lststr.c_str());
    ++saved.modnum;
    // The pre-scan counts every PROC ESTIMATE it reaches; one it could not see still gets a record.
    while (saved.modnum >= static_cast<int>(saved.modsav.size())) saved.modsav.push_back(modsave{});
    modsave& rec = saved.modsav[saved.modnum];
    rec.xllval = -1e20;
    rec.ndfsav = 0;
    rec.modgof = 0;
    rec.fit.reset();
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
    // The likelihood is ready to be evaluated for this model.
    st.lik.itrans = st.opt.itrans;
    st.lik.nsig = st.opt.nsig;
}

void runfit(RunState& st, Work& work, FitResult& result) {
    Report& rep = st.rep;
    const Structure& model = st.model;
    result.itrans = st.opt.itrans;
    result.design = model.idmat;
    result.nrows = model.nrows;
    result.ncols = model.ncols;
    result.nest = st.lik.nest;

    fit(rep, st.opt, st.lik, work, result);
    varcov(rep, st.opt, st.sizes.npar, st.lik, work.h, work.ppar, result);

    // From here on the figure is the log-likelihood.
    result.xll = -result.fval;
    if (model.idmat == Design::identity && model.nrows == model.ncols)
        gofstep(rep, st.opt, st.lik, st.sizes.mxcl1, result);
    result.aic = -2 * result.xll + 2 * result.nest;
    if (rep.detail)
        std::fprintf(rep.G, "\n   Log-likelihood = %14.8f    Akaike Information Criterion = %14.8f\n", result.xll,
                     result.aic);
}

void estmat(RunState& st) {
    Work work;
    FitResult result;
    const std::size_t warned = st.rep.warned.size();
    startfit(st, work, result);
    runfit(st, work, result);
    result.warnings.assign(st.rep.warned.begin() + static_cast<long>(warned), st.rep.warned.end());

    modsave& rec = st.saved.modsav[result.modnum];
    if (result.gof.ran) {
        rec.ndfsav = result.gof.ndf;
        rec.modgof = result.gof.prob;
        rec.gofg = result.gof.chisq;
        rec.gofdf = result.gof.ndf;
    }
    rec.xllval = result.xll;
    rec.nestsv = result.nest;
    rec.fit = std::make_shared<const FitResult>(std::move(result));
}
