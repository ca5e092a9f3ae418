// writeblock and writedesign: a model's PIM block and design matrix in the report. writeblock
// writes the block a structure built from a MODEL statement stands for, as the PIM block reader
// echoes such a block written out one statement a line: each header with its values on one line,
// the notes of DELTAnone and DELTA2, the design statement, and a design matrix's rows and closing
// statement. writedesign prints the design matrix itself, to the report and the console.
#include <cstdio>
#include <string>

#include "../core/textf.h"
#include "views.h"

namespace {

std::string values(const std::vector<int>& row, int count) {
    std::string text;
    for (int k = 0; k < count; ++k) text += (k > 0 ? " " : "") + std::to_string(row[k]);
    return text + ";";
}

void header(Report& rep, const char* word) { std::fprintf(rep.G, " INPUT -- %s; ", word); }
void line(Report& rep, const std::string& text) { std::fprintf(rep.G, " INPUT -- %s\n", text.c_str()); }

}  // namespace

void writeblock(Report& rep, const Structure& model, int nyrs) {
    for (int s = 0; s < 2; ++s) {
        header(rep, "PHI");
        line(rep, values(model.jsrv[s], nyrs - 1));
    }
    for (int s = 0; s < 2; ++s) {
        header(rep, "P");
        line(rep, values(model.jp[s], nyrs - 1));
    }
    header(rep, model.piopt == PiOption::pi2 ? "PI2" : "PI");
    line(rep, values(model.jpi, nyrs));
    for (int s = 0; s < 2; ++s) {
        if (model.dltaopt == DeltaOption::none) {
            header(rep, "DELTAnone");
            std::fprintf(rep.G, "\n\n *** INFO *** No DELTA's used in prob. structure.\n\n");
            continue;
        }
        if (s == 0 && model.dltaopt == DeltaOption::delta2) {
            header(rep, "DELTA2");
            std::fprintf(rep.G, "\n\n *** INFO *** alternate DELTA specified - ");
            std::fprintf(rep.G, " DELTA=1 once sex is known\n\n");
        } else {
            header(rep, "DLTA");
        }
        line(rep, values(model.jdlta[s], nyrs));
    }
    const bool identity = model.idmat == Design::identity;
    line(rep, textf("DESIGN %sROWS=%d COLS=%d;", identity ? "IDENT " : "", model.nrows, model.ncols));
    if (identity) return;
    for (int r = 1; r <= model.nrows; ++r) {
        std::string text;
        for (int c = 1; c <= model.ncols; ++c)
            text += (c > 1 ? " " : "") + std::to_string(static_cast<long long>(model.desmat[r][c]));
        line(rep, text + ";");
    }
    line(rep, "END DESIGN;");
}

void writedesign(Report& rep, const Structure& model, bool onedig) {
    const char* fmt = onedig ? "%1.0f" : " %4.1f";
    std::fprintf(rep.G, "DESIGN Matrix:\n");
    rep.trace("DESIGN Matrix:\n");
    for (int r = 1; r <= model.nrows; ++r) {
        std::string row;
        for (int c = 1; c <= model.ncols; ++c) row += textf(fmt, model.desmat[r][c]);
        std::fprintf(rep.G, "%s\n", row.c_str());
        rep.trace(row + "\n");
    }
    std::fprintf(rep.G, "\n");
}
