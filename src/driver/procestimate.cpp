// estmat: PROC ESTIMATE. The statement stage echoes the statement, takes the next record of the
// table of models, sets the defaults and reads the options and the sub-statements of the model;
// fitmodel then fits it, the report of the fit is written from its result, and the result is saved
// in the model's record for PROC TEST. A fit that ends in a fault has its report written as far as
// it came before the fault's message.
#include <memory>

#include "../core/textf.h"
#include "../compare/compare.h"
#include "../fit/fitmodel.h"
#include "../report/views.h"
#include "driver.h"

void startfit(RunState& st) {
    Report& rep = st.rep;
    Reader& rd = st.rd;
    Saved& saved = st.saved;
    st.at = rep.where;  // the PROC ESTIMATE statement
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

    FitOptions& opt = st.opt;
    opt.defaults = rep.defaults;
    setdefaults(opt, st.model);
    opt.number = saved.modnum;
    opt.name = "SUBMODEL" + std::to_string(saved.modnum);
    estoptions(rd, rep, opt, opt.name);
    rec.modnam = opt.name;

    if (getcmd(rd, rep)) std::fprintf(rep.G, "INPUT--%s\n", rd.lststr.c_str());
    rep.trace(textf("malloc in estmat: nest=%d npar=%d\n", st.sizes.npar, st.sizes.npar));
    if (!readmodel(rd, rep, st.sizes, st.study, st.model, opt, saved.modnum))
        runerror("PROC ESTIMATE without a PIM statement (model " + opt.name + ")");
    opt.debug = rep.debug;
    opt.threads = rep.threads;
    opt.inputbytes = rep.inputbytes;
    opt.npar = st.sizes.npar;
}

FitResult runfit(RunState& st) {
    try {
        FitResult result = fitmodel(st.study, st.model, st.opt, st.rep);
        writefit(st.rep, result);
        return result;
    } catch (const FitError& e) {
        writefit(st.rep, *e.partial);
        // The work a model asks for is a fault of its PROC ESTIMATE statement.
        if (e.model) st.rep.where = st.at;
        throw;
    }
}

void estmat(RunState& st) {
    const std::size_t warned = st.rep.warned.size();
    startfit(st);
    FitResult result = runfit(st);
    result.warnings.assign(st.rep.warned.begin() + static_cast<long>(warned), st.rep.warned.end());

    modsave& rec = st.saved.modsav[result.modnum];
    keep(rec, std::make_shared<const FitResult>(std::move(result)));
    st.log.fits.push_back(rec.fit);
}
