// readmodel: the sub-statements of PROC ESTIMATE, from the statement after the procedure statement
// up to the next one whose first word begins with PROC. Each is tested against PIM, FIXED, INIT and
// CONSTRAINT in turn, and each test sees the statement the handler before it read last; a statement
// before the first recognised one is warned about and skipped. The PIM block creates the work
// vectors of the fit. A procedure statement that a handler read (the statement after a FIXED list,
// in place of a design matrix's closing statement or of INIT's value statement) ends the model and
// is left for the driver.
#include <algorithm>

#include "script.h"
#include "shorthand.h"

namespace {

void constraintnote(Report& rep) {
    std::fprintf(rep.G, "CONSTRAINTS not implimented in this version.  To constrain a parm, set pim to negative\n");
    std::fprintf(rep.G, "  index (-j), then set fixed constant to value. [note: the first 2 fixed constants\n");
    std::fprintf(rep.G, "  fix(0), and fix(1) are predefined to 0 and 1. So, the first fixed constant read\n");
    std::fprintf(rep.G, "  from the list will correspond to a pim value of -2.]\n");
}

void needpim(const Reader& rd, const Work& work, const char* what) {
    if (!work.made)
        runerror(std::string(what) + " statement before the PIM statement of PROC ESTIMATE: " + rd.stmt);
}

// A model's structure is read: its working parameters and the work vectors of the fit.
void modelread(Report& rep, const Structure& model, const FitOptions& opt, Likelihood& lik, Work& work) {
    lik.nest = model.ncols;
    // Without a link the model would ignore the design matrix.
    if (opt.itrans == Link::none && model.idmat == Design::matrix)
        runerror("TRANS=NO cannot be used with a design matrix (DESIGN without IDENT)");
    makework(rep, model, lik, work);
}

}  // namespace

void readmodel(Reader& rd, Report& rep, Sizes& sizes, const Study& study, Structure& model, const FitOptions& opt,
               Likelihood& lik, Work& work, int modnum) {
    while (!startsword(word(rd, 1), "PROC")) {
        std::fprintf(rep.out, ">>>>%s\n", word(rd, 1).c_str());
        if (startsword(word(rd, 1), "PIM")) {
            rd.indent = 3;
            if (study.nyrs == 0) runerror("a PIM block needs the study: PROC MODEL (with NYRS) must come before PROC ESTIMATE");
            getpim(rd, rep, sizes, study.nyrs, model);
            work.shorthand = false;
            modelread(rep, model, opt, lik, work);
        }
        if ((startsword(word(rd, 1), "PIM") || sameword(word(rd, 1), "MODEL")) && work.made)
            scriptwarn(rep, "a second model in one PROC ESTIMATE: it replaces the first, which is not fitted");
        if (sameword(word(rd, 1), "MODEL")) {
            // The shorthand stands for the PIM block and reads it as one.
            readshorthand(rd, rep, sizes, study, model, work.nfixed);
            work.shorthand = true;
            modelread(rep, model, opt, lik, work);
        }
        if (sameword(word(rd, 1), "FIXED")) {
            needpim(rd, work, "FIXED");
            if (work.shorthand)
                runerror("FIXED sets the constants of hand-written PIMs; with a MODEL statement write the constant "
                              "in the term, as DLTA(=1)");
            consrt(rd, rep, model, work.nfixed);
        }
        if (startsword(word(rd, 1), "INIT")) {
            needpim(rd, work, "INIT");
            inital(rd, rep, model, modnum, sizes.npar, work.ppar);
        }
        if (startsword(word(rd, 1), "CONSTRAINT")) constraintnote(rep);
        if (rd.indent == 1) scriptwarn(rep, "Unrecognized command after PROC ESTIMATE.");
        // A handler that met a procedure statement leaves it for the driver.
        if (startsword(word(rd, 1), "PROC")) break;
        // At the end of the script there is no statement left to echo.
        if (getcmd(rd, rep)) std::fprintf(rep.G, "INPUT--%s\n", rd.lststr.c_str());
    }
}
