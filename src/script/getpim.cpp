// getpim: reads one PIM block of PROC ESTIMATE: the survival, capture, sex-proportion and
// sex-determination PIMs of both sexes, the design statement and the design matrix. It labels every
// real parameter with the header word of the last PIM that names it, and prints the design matrix
// unless it is a square identity. Each block starts afresh: no rows, no PI2/DELTA options.
// Bad input ends the run through runerror: a wrong header word, a capture PIM of the wrong length,
// a PIM value below -998, ROWS below the largest PIM value, a design entry that names no covariate,
// a design row longer than the matrix, a ROWCOLVAL cell outside it, DELTA2 after a male DELTAnone,
// a covariate in a parameter that is not a survival, a design entry that is not a finite number,
// and the script ending inside the block. A PIM value, ROWS or COLS above the bound on parameters
// ends it with the allocation message of the label table or the design matrix.
#include <cctype>
#include <cmath>

#include "../core/alloc.h"
#include "../core/limits.h"
#include "../core/textf.h"
#include "../model/covariate.h"
#include "../report/views.h"
#include "script.h"

namespace {

// Makes sure slabel has a slot for real parameter last and the spare one after it; new slots get
// the default label.
void labelroom(Structure& model, int last) {
    std::size_t want = static_cast<std::size_t>(last) + 2;
    if (last < 0 || model.slabel.size() >= want) return;
    allocate("slabel", [&] {
        std::size_t i = model.slabel.size();
        model.slabel.resize(want);
        for (; i < want; ++i) model.slabel[i] = textf("Parameter%d", static_cast<int>(i));
    });
}

// The end of the script where the block still needs a statement.
void notended(const Reader& rd, const char* expected) {
    if (rd.cmdeof) runerror(textf("the script ends inside the PIM block, where %s was expected", expected));
}

// Reads the next statement of the block, which must exist.
void nextstatement(Reader& rd, Report& rep, const char* expected) {
    getcmd(rd, rep);
    notended(rd, expected);
}

// Reads a header statement, echoes it and keeps its first word as the label of what follows. The
// caller tests the word first and the end of the script after it: the end-of-script words
// "PROC STOP" fail every header test but the capture one.
std::string header(Reader& rd, Report& rep) {
    rd.indent = 3;
    getcmd(rd, rep);
    std::fprintf(rep.G, " INPUT -- %s ", rd.lststr.c_str());
    return word(rd, 1);
}

// Reads a value statement and echoes it.
void values(Reader& rd, Report& rep, const char* expected) {
    rd.indent = 4;
    nextstatement(rd, rep, expected);
    std::fprintf(rep.G, " INPUT -- %s\n", rd.lststr.c_str());
}

// A value list must hold one value per occasion the PIM covers.
void listlength(const Reader& rd, const std::string& label, int sex, int needed, int nyrs) {
    if (rd.lstwrd == needed) return;
    const char* who = sex == 0 ? " of the males" : sex == 1 ? " of the females" : "";
    runerror(textf("the %s list%s holds %d value%s; NYRS=%d needs %d: %s", label.c_str(), who, rd.lstwrd,
                        rd.lstwrd == 1 ? "" : "s", nyrs, needed, rd.stmt.c_str()));
}

// The value rule: v stored, nrows raised to it, a positive v labelled with the header word.
int pimvalue(const Reader& rd, Structure& model, const std::string& text, const std::string& label) {
    int v = wholeval(rd, text, label + " PIM value");
    // Value v <= 0 reads fixed constant 1 - v of a table of 1000.
    if (v < 2 - fixed_constants)
        runerror(textf("PIM value %d is below -998 and names no fixed constant: %s", v, rd.stmt.c_str()));
    if (v > model.nrows) model.nrows = v;
    if (v > 0) {
        roomfor("slabel", v, maxparameters, "parameters");
        labelroom(model, v);
        model.slabel[v] = label;
    }
    return v;
}

// A design entry below -100 names individual covariate floor(-d - 101), which must be one of 0..19.
double designvalue(const Reader& rd, const std::string& text) {
    double d = numval(rd, text, "design entry");
    if (covariate(d) && covcode(d) < 0)
        runerror(textf("design entry %s names no individual covariate (codes -101 to -120): %s", text.c_str(),
                            rd.stmt.c_str()));
    return d;
}

// Covariates are taken from the animal's cell only for survival; every other probability is
// evaluated once for all animals, so a covariate there would silently take the first animal's.
void covariatecheck(const Structure& model, int nyrs) {
    auto check = [&](const std::vector<int>& row, int count) {
        for (int k = 0; k < count && k < static_cast<int>(row.size()); ++k) {
            int r = row[k];
            if (r <= 0 || r > model.nrows) continue;
            for (int c = 1; c <= model.ncols; ++c)
                if (covariate(model.desmat[r][c]))
                    runerror(textf("real parameter %d (%s) has an individual covariate in its design row, but a "
                                        "capture, sex-proportion or sex-determination PIM names it; covariates may "
                                        "enter survival parameters only",
                                        r, model.slabel[r].c_str()));
        }
    };
    for (int s = 0; s < 2; ++s) check(model.jp[s], nyrs - 1);
    check(model.jpi, nyrs);
    for (int s = 0; s < 2; ++s) check(model.jdlta[s], nyrs);
}

// The design statement and the design matrix that follows it. COLS defaults to the largest PIM
// value. Returns with the statement that ended the block in the reader: the statement after a
// ROWCOLVAL list, the closing statement after the matrix rows, or the design statement itself.
void design(Reader& rd, Report& rep, int nyrs, Structure& model) {
    int largest = model.nrows;
    nextstatement(rd, rep, "the design statement");
    if (startsword(word(rd, 1), "PROC"))
        runerror("the PIM block ends without its design statement (DESIGN ...) before: " + rd.stmt);
    model.ncols = model.nrows;
    rd.indent = 3;
    model.idmat = Design::matrix;
    int ircval = 0, onedig = 0;
    std::fprintf(rep.G, " INPUT -- %s\n", rd.lststr.c_str());
    for (int i = 1; i <= rd.lstwrd; ++i) {
        const std::string& w = word(rd, i);
        if (startsword(w, "IDENT")) model.idmat = Design::identity;
        if (startsword(w, "ROWCOLVAL")) ircval = 1;
        if (startsword(w, "ONEDIG")) onedig = 1;
        if (startsword(w, "ROWS")) model.nrows = wholeval(rd, word(rd, i + 2), "ROWS");
        if (startsword(w, "COLS")) model.ncols = wholeval(rd, word(rd, i + 2), "COLS");
    }
    if (model.nrows < 0 || model.ncols < 0)
        runerror(textf("ROWS and COLS must not be negative: %s", rd.stmt.c_str()));
    roomfor("desmat", model.nrows, maxparameters, "parameters");
    roomfor("desmat[i]", model.ncols, maxparameters, "parameters");
    // Every real parameter a PIM names needs its design row.
    if (model.nrows < largest)
        runerror(textf("ROWS=%d is smaller than the largest PIM value %d: %s", model.nrows, largest,
                            rd.stmt.c_str()));
    labelroom(model, model.nrows);

    std::size_t rows = static_cast<std::size_t>(model.nrows) + 1, cols = static_cast<std::size_t>(model.ncols) + 1;
    allocate("desmat", [&] {
        model.desmat.clear();
        model.desmat.resize(rows);
    });
    allocate("desmat[i]", [&] { for (auto& row : model.desmat) row.assign(cols, 0.0); });
    if (model.idmat == Design::identity)
        for (int q = 1; q <= model.nrows && q <= model.ncols; ++q) model.desmat[q][q] = 1.0;
    // A pointer for each row and the doubles of every row, as the memory lines have always counted.
    rep.tmem += static_cast<long>(rows * sizeof(double*) + rows * cols * sizeof(double));
    rep.information(textf(" *** INFO-- desmat: memory used:%ld\n", rep.tmem));

    if (ircval) {
        // Triplets "row column value"; the first statement's row is read whatever its first
        // character, later ones must begin with a digit, and the first that does not ends the list.
        rd.indent = 4;
        getcmd(rd, rep);
        std::fprintf(rep.G, " INPUT -- %s\n", rd.lststr.c_str());
        int r = wholeval(rd, word(rd, 1), "ROWCOLVAL row");
        while (r > 0) {
            int c = wholeval(rd, word(rd, 2), "ROWCOLVAL column");
            if (r > model.nrows || c < 1 || c > model.ncols)
                runerror(textf("ROWCOLVAL entry at row %d, column %d lies outside the %d by %d design matrix: %s",
                                    r, c, model.nrows, model.ncols, rd.stmt.c_str()));
            model.desmat[r][c] = designvalue(rd, word(rd, 3));
            getcmd(rd, rep);
            const std::string& first = word(rd, 1);
            r = !first.empty() && std::isdigit(static_cast<unsigned char>(first[0]))
                    ? wholeval(rd, first, "ROWCOLVAL row")
                    : 0;
        }
    } else if (model.idmat == Design::matrix) {
        rd.indent = 4;
        for (int r = 1; r <= model.nrows; ++r) {
            nextstatement(rd, rep, textf("design row %d", r).c_str());
            std::fprintf(rep.G, " INPUT -- %s\n", rd.lststr.c_str());
            if (rd.lstwrd > model.ncols)
                runerror(textf("design row %d has %d numbers but the design matrix has %d columns: %s", r,
                                    rd.lstwrd, model.ncols, rd.stmt.c_str()));
            for (int c = 1; c <= rd.lstwrd; ++c) model.desmat[r][c] = designvalue(rd, word(rd, c));
        }
        // The closing statement of the design block; a procedure statement in its place is left for
        // the driver, so that the next procedure is not swallowed.
        getcmd(rd, rep);
        if (startsword(word(rd, 1), "PROC"))
            scriptwarn(rep, "the design matrix has no closing statement (such as END DESIGN;) before " + word(rd, 1) +
                                " " + word(rd, 2) + ", which is run next");
        else
            std::fprintf(rep.G, " INPUT -- %s\n", rd.lststr.c_str());
    }

    if (model.idmat == Design::matrix) covariatecheck(model, nyrs);

    if (model.idmat == Design::identity && model.nrows == model.ncols) return;
    writedesign(rep, model, onedig);
}

}  // namespace

void getpim(Reader& rd, Report& rep, const Sizes& sizes, int nyrs, Structure& model) {
    rep.trace(textf("\ngetpim: npar=%d nyrs=%d\n", sizes.npar, nyrs));
    model.nrows = 0;
    model.piopt = PiOption::all;
    model.dltaopt = DeltaOption::each;
    model.nreal = sizes.nreal;
    model.blabel.clear();

    std::size_t occasions = static_cast<std::size_t>(nyrs > 0 ? nyrs : 0);
    allocate("jsrv[i]", [&] { for (auto& row : model.jsrv) row.assign(occasions, 0); });
    allocate("jp[i]", [&] { for (auto& row : model.jp) row.assign(occasions, 0); });
    allocate("jpi", [&] { model.jpi.assign(occasions, 0); });
    allocate("jf[i]", [&] { for (auto& row : model.jdlta) row.assign(occasions, 0); });

    model.slabel.clear();
    roomfor("slabel", model.nreal, maxparameters, "parameters");
    labelroom(model, model.nreal > 0 ? model.nreal : 0);

    for (int s = 0; s < 2; ++s) {
        std::string label = header(rd, rep);
        if (!startsword(label, "PHI") && !startsword(label, "SRV")) runerror("expected PHI");
        notended(rd, "a survival header");
        values(rd, rep, "a survival PIM");
        listlength(rd, label, s, nyrs - 1, nyrs);
        for (int k = 0; k <= nyrs - 2; ++k) model.jsrv[s][k] = pimvalue(rd, model, word(rd, k + 1), label);
    }

    for (int s = 0; s < 2; ++s) {
        std::string label = header(rd, rep);
        if (!startsword(label, "P") && !startsword(label, "CP")) runerror("expected P-'");
        notended(rd, "a capture header");
        values(rd, rep, "a capture PIM");
        if (rd.lstwrd != nyrs - 1) runerror("not enough p pims'");
        for (int k = 1; k <= rd.lstwrd; ++k) model.jp[s][k - 1] = pimvalue(rd, model, word(rd, k), label);
    }

    {
        std::string label = header(rd, rep);
        if (!startsword(label, "PI")) runerror("expected PI");
        notended(rd, "a sex-proportion header");
        if (startsword(label, "PI2")) model.piopt = PiOption::pi2;
        values(rd, rep, "a sex-proportion PIM");
        listlength(rd, label, -1, nyrs, nyrs);
        for (int k = 0; k < nyrs; ++k) model.jpi[k] = pimvalue(rd, model, word(rd, k + 1), label);
    }

    for (int s = 0; s < 2; ++s) {
        std::string label = header(rd, rep);
        if (!startsword(label, "D")) runerror("expected DLTA");
        notended(rd, "a sex-determination header");
        if (startsword(label, "DELTAnone")) {
            model.dltaopt = DeltaOption::none;
            std::fprintf(rep.G, "\n\n *** INFO *** No DELTA's used in prob. structure.\n\n");
            continue;
        }
        if (startsword(label, "DELTA2")) {
            // The likelihood would consult the male row, which DELTAnone left unread.
            if (s == 1 && model.dltaopt == DeltaOption::none)
                runerror(textf("DELTA2 cannot follow a male DELTAnone header, which reads no male "
                                    "sex-determination PIM: %s",
                                    rd.stmt.c_str()));
            model.dltaopt = DeltaOption::delta2;
            std::fprintf(rep.G, "\n\n *** INFO *** alternate DELTA specified - ");
            std::fprintf(rep.G, " DELTA=1 once sex is known\n\n");
        }
        values(rd, rep, "a sex-determination PIM");
        listlength(rd, label, s, nyrs, nyrs);
        for (int k = 0; k < nyrs; ++k) model.jdlta[s][k] = pimvalue(rd, model, word(rd, k + 1), label);
    }

    design(rd, rep, nyrs, model);
}
