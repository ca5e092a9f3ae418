// readmodel: the sub-statements of PROC ESTIMATE, from the statement after the procedure statement
// up to the next one whose first word begins with PROC. Each is tested against PIM, FIXED, INIT and
// CONSTRAINT in turn, and each test sees the statement the handler before it read last; a statement
// before the first recognised one is warned about and skipped. The PIM block sets the starting
// values of every parameter to 0.5, for INIT to change. A procedure statement that a handler read (the statement after a FIXED list,
// in place of a design matrix's closing statement or of INIT's value statement) ends the model and
// is left for the driver.
#include <algorithm>

#include "../core/textf.h"
#include "script.h"

namespace {

void constraintnote(Report& rep) {
    std::fprintf(rep.G, "CONSTRAINTS not implimented in this version.  To constrain a parm, set pim to negative\n");
    std::fprintf(rep.G, "  index (-j), then set fixed constant to value. [note: the first 2 fixed constants\n");
    std::fprintf(rep.G, "  fix(0), and fix(1) are predefined to 0 and 1. So, the first fixed constant read\n");
    std::fprintf(rep.G, "  from the list will correspond to a pim value of -2.]\n");
}

void needpim(const Reader& rd, bool made, const char* what) {
    if (!made)
        runerror(std::string(what) + " statement before the PIM statement of PROC ESTIMATE: " + rd.stmt);
}

// A model's structure is read: the starting values of its parameters, 0.5 until INIT sets them, and
// the fit's work vectors counted, as the memory lines have always counted them.
void modelread(Report& rep, const Structure& model, FitOptions& opt) {
    // Without a link the model would ignore the design matrix.
    if (opt.itrans == Link::none && model.idmat == Design::matrix)
        runerror("TRANS=NO cannot be used with a design matrix (DESIGN without IDENT)");
    const std::size_t m = static_cast<std::size_t>(std::max({model.nrows, model.ncols, 0})) + 1;
    opt.start.assign(m, 0.5);
    rep.tmem += static_cast<long>(8 * (9 * m + m * (m + 1) / 2));
}

}  // namespace

bool readmodel(Reader& rd, Report& rep, Sizes& sizes, const Study& study, Structure& model, FitOptions& opt,
               int modnum) {
    bool made = false, shorthand = false;
    ModelSpec spec;
    opt.predict.clear();
    while (!startsword(word(rd, 1), "PROC")) {
        rep.trace(textf(">>>>%s\n", word(rd, 1).c_str()));
        if (startsword(word(rd, 1), "PIM")) {
            rd.indent = 3;
            if (study.nyrs == 0) runerror("a PIM block needs the study: PROC MODEL (with NYRS) must come before PROC ESTIMATE");
            getpim(rd, rep, sizes, study.nyrs, model);
            shorthand = false;
            modelread(rep, model, opt);
            made = true;
        }
        if ((startsword(word(rd, 1), "PIM") || sameword(word(rd, 1), "MODEL")) && made)
            scriptwarn(rep, "a second model in one PROC ESTIMATE: it replaces the first, which is not fitted");
        if (sameword(word(rd, 1), "MODEL")) {
            // The MODEL statement stands for the PIM block.
            spec = readmodelstatement(rd, rep, sizes, study, model);
            opt.predict.clear();
            shorthand = true;
            modelread(rep, model, opt);
            made = true;
        }
        if (sameword(word(rd, 1), "FIXED")) {
            needpim(rd, made, "FIXED");
            if (shorthand)
                runerror("FIXED sets the constants of hand-written PIMs; with a MODEL statement write the constant "
                              "in the term, as DLTA(=1)");
            consrt(rd, rep, model);
        }
        if (startsword(word(rd, 1), "INIT")) {
            needpim(rd, made, "INIT");
            inital(rd, rep, model, modnum, sizes.npar, opt.start);
        }
        if (startsword(word(rd, 1), "CONSTRAINT")) constraintnote(rep);
        if (sameword(word(rd, 1), "PREDICT")) {
            if (!shorthand)
                runerror("PREDICT needs a MODEL statement before it in PROC ESTIMATE (a PIM block names no covariates): " +
                         rd.stmt);
            readpredict(rd, spec, study, model, opt);
            rd.indent = 3;
        }
        if (rd.indent == 1) scriptwarn(rep, "Unrecognized command after PROC ESTIMATE.");
        // A handler that met a procedure statement leaves it for the driver.
        if (startsword(word(rd, 1), "PROC")) break;
        // At the end of the script there is no statement left to echo. With the current defaults the
        // next procedure's statement is echoed by its own handler, after this model's results.
        if (getcmd(rd, rep) && !(rep.defaults == Defaults::current && startsword(word(rd, 1), "PROC")))
            std::fprintf(rep.G, "INPUT--%s\n", rd.lststr.c_str());
    }
    return made;
}
