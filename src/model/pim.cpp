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
#include <cstdarg>
#include <new>
#include <stdexcept>

#include "../script/limits.h"
#include "../script/script.h"
#include "model.h"

namespace {

// Runs make(); an allocation it cannot get ends the run with "allocating memory for " name.
template <class Make>
void allocate(RunState& st, const char* name, Make make) {
    try {
        make();
    } catch (const std::bad_alloc&) {
        runerror(st, std::string("allocating memory for ") + name);
    } catch (const std::length_error&) {
        runerror(st, std::string("allocating memory for ") + name);
    }
}

// A message of any length, printf-style.
[[gnu::format(printf, 1, 2)]] std::string textf(const char* fmt, ...) {
    std::va_list args, again;
    va_start(args, fmt);
    va_copy(again, args);
    int size = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, again);
    va_end(again);
    text.pop_back();
    return text;
}

// Makes sure slabel has a slot for real parameter last and the spare one after it; new slots get
// the default label.
void labelroom(RunState& st, int last) {
    std::size_t want = static_cast<std::size_t>(last) + 2;
    if (last < 0 || st.slabel.size() >= want) return;
    allocate(st, "slabel", [&] {
        std::size_t i = st.slabel.size();
        st.slabel.resize(want);
        for (; i < want; ++i) st.slabel[i] = textf("Parameter%d", static_cast<int>(i));
    });
}

// The end of the script where the block still needs a statement.
void notended(RunState& st, const char* expected) {
    if (st.cmdeof) runerror(st, textf("the script ends inside the PIM block, where %s was expected", expected));
}

// Reads the next statement of the block, which must exist.
void nextstatement(RunState& st, FILE* F, const char* expected) {
    getcmd(st, F);
    notended(st, expected);
}

// Reads a header statement, echoes it and keeps its first word as the label of what follows. The
// caller tests the word first and the end of the script after it: the end-of-script words
// "PROC STOP" fail every header test but the capture one.
std::string header(RunState& st, FILE* F) {
    st.indent = 3;
    getcmd(st, F);
    std::fprintf(st.G, " INPUT -- %s ", st.lststr.c_str());
    return word(st, 1);
}

// Reads a value statement and echoes it.
void values(RunState& st, FILE* F, const char* expected) {
    st.indent = 4;
    nextstatement(st, F, expected);
    std::fprintf(st.G, " INPUT -- %s\n", st.lststr.c_str());
}

// The value rule: v stored, nrows raised to it, a positive v labelled with the header word.
int pimvalue(RunState& st, const std::string& text, const std::string& label) {
    int v = intval(text);
    // Value v <= 0 reads fixed constant 1 - v of a table of 1000.
    if (v < -998)
        runerror(st, textf("PIM value %d is below -998 and names no fixed constant: %s", v, st.lststr.c_str()));
    if (v > st.nrows) st.nrows = v;
    if (v > 0) {
        roomfor(st, "slabel", v, maxparameters, "parameters");
        labelroom(st, v);
        st.slabel[v] = label;
    }
    return v;
}

// A design entry below -100 names individual covariate floor(-d - 101), which must be one of 0..19.
double designvalue(RunState& st, const std::string& text) {
    double d = numval(st, text);
    if (d < -100.0) {
        double q = std::floor(-d - 101.0);
        if (!(q >= 0.0 && q <= 19.0))
            runerror(st, textf("design entry %s names no individual covariate (codes -101 to -120): %s", text.c_str(),
                                st.lststr.c_str()));
    }
    return d;
}

bool covariate(double d) { return d < -100.0; }

// Covariates are taken from the animal's cell only for survival; every other probability is
// evaluated once for all animals, so a covariate there would silently take the first animal's.
void covariatecheck(RunState& st) {
    auto check = [&](const std::vector<int>& row, int count) {
        for (int k = 0; k < count && k < static_cast<int>(row.size()); ++k) {
            int r = row[k];
            if (r <= 0 || r > st.nrows) continue;
            for (int c = 1; c <= st.ncols; ++c)
                if (covariate(st.desmat[r][c]))
                    runerror(st, textf("real parameter %d (%s) has an individual covariate in its design row, but a "
                                        "capture, sex-proportion or sex-determination PIM names it; covariates may "
                                        "enter survival parameters only",
                                        r, st.slabel[r].c_str()));
        }
    };
    for (int s = 0; s < 2; ++s) check(st.jp[s], st.nyrs - 1);
    check(st.jpi, st.nyrs);
    for (int s = 0; s < 2; ++s) check(st.jdlta[s], st.nyrs);
}

void printmatrix(RunState& st, int onedig) {
    const char* fmt = onedig ? "%1.0f" : " %4.1f";
    std::fprintf(st.G, "DESIGN Matrix:\n");
    std::fprintf(st.out, "DESIGN Matrix:\n");
    for (int r = 1; r <= st.nrows; ++r) {
        for (int c = 1; c <= st.ncols; ++c) std::fprintf(st.G, fmt, st.desmat[r][c]);
        for (int c = 1; c <= st.ncols; ++c) std::fprintf(st.out, fmt, st.desmat[r][c]);
        std::fprintf(st.G, "\n");
        std::fprintf(st.out, "\n");
    }
    std::fprintf(st.G, "\n");
}

}  // namespace

void getpim(RunState& st, FILE* F) {
    std::fprintf(st.out, "\ngetpim: npar=%d nyrs=%d\n", st.npar, st.nyrs);
    st.nrows = 0;
    st.piopt = 0;
    st.dltaopt = 0;

    std::size_t occasions = static_cast<std::size_t>(st.nyrs > 0 ? st.nyrs : 0);
    allocate(st, "jsrv[i]", [&] { for (auto& row : st.jsrv) row.assign(occasions, 0); });
    allocate(st, "jp[i]", [&] { for (auto& row : st.jp) row.assign(occasions, 0); });
    allocate(st, "jpi", [&] { st.jpi.assign(occasions, 0); });
    allocate(st, "jf[i]", [&] { for (auto& row : st.jdlta) row.assign(occasions, 0); });

    st.slabel.clear();
    roomfor(st, "slabel", st.nreal, maxparameters, "parameters");
    labelroom(st, st.nreal > 0 ? st.nreal : 0);

    for (int s = 0; s < 2; ++s) {
        std::string label = header(st, F);
        if (!startsword(label, "PHI") && !startsword(label, "SRV")) runerror(st, "expected PHI");
        notended(st, "a survival header");
        values(st, F, "a survival PIM");
        for (int k = 0; k <= st.nyrs - 2; ++k) st.jsrv[s][k] = pimvalue(st, word(st, k + 1), label);
    }

    for (int s = 0; s < 2; ++s) {
        std::string label = header(st, F);
        if (!startsword(label, "P") && !startsword(label, "CP")) runerror(st, "expected P-'");
        notended(st, "a capture header");
        values(st, F, "a capture PIM");
        if (st.lstwrd != st.nyrs - 1) runerror(st, "not enough p pims'");
        for (int k = 1; k <= st.lstwrd; ++k) st.jp[s][k - 1] = pimvalue(st, word(st, k), label);
    }

    {
        std::string label = header(st, F);
        if (!startsword(label, "PI")) runerror(st, "expected PI");
        notended(st, "a sex-proportion header");
        if (startsword(label, "PI2")) st.piopt = 2;
        values(st, F, "a sex-proportion PIM");
        for (int k = 0; k < st.nyrs; ++k) st.jpi[k] = pimvalue(st, word(st, k + 1), label);
    }

    for (int s = 0; s < 2; ++s) {
        std::string label = header(st, F);
        if (!startsword(label, "D")) runerror(st, "expected DLTA");
        notended(st, "a sex-determination header");
        if (startsword(label, "DELTAnone")) {
            st.dltaopt = 2;
            std::fprintf(st.G, "\n\n *** INFO *** No DELTA's used in prob. structure.\n\n");
            continue;
        }
        if (startsword(label, "DELTA2")) {
            // The likelihood would consult the male row, which DELTAnone left unread.
            if (s == 1 && st.dltaopt == 2)
                runerror(st, textf("DELTA2 cannot follow a male DELTAnone header, which reads no male "
                                    "sex-determination PIM: %s",
                                    st.lststr.c_str()));
            st.dltaopt = 1;
            std::fprintf(st.G, "\n\n *** INFO *** alternate DELTA specified - ");
            std::fprintf(st.G, " DELTA=1 once sex is known\n\n");
        }
        values(st, F, "a sex-determination PIM");
        for (int k = 0; k < st.nyrs; ++k) st.jdlta[s][k] = pimvalue(st, word(st, k + 1), label);
    }

    // The design statement, whatever its first word. COLS defaults to the largest PIM value.
    int largest = st.nrows;
    nextstatement(st, F, "the design statement");
    st.ncols = st.nrows;
    st.indent = 3;
    st.idmat = 0;
    int ircval = 0, onedig = 0;
    std::fprintf(st.G, " INPUT -- %s\n", st.lststr.c_str());
    for (int i = 1; i <= st.lstwrd; ++i) {
        const std::string& w = word(st, i);
        if (startsword(w, "IDENT")) st.idmat = 1;
        if (startsword(w, "ROWCOLVAL")) ircval = 1;
        if (startsword(w, "ONEDIG")) onedig = 1;
        if (startsword(w, "ROWS")) st.nrows = intval(word(st, i + 2));
        if (startsword(w, "COLS")) st.ncols = intval(word(st, i + 2));
    }
    if (st.nrows < 0 || st.ncols < 0)
        runerror(st, textf("ROWS and COLS must not be negative: %s", st.lststr.c_str()));
    roomfor(st, "desmat", st.nrows, maxparameters, "parameters");
    roomfor(st, "desmat[i]", st.ncols, maxparameters, "parameters");
    // Every real parameter a PIM names needs its design row.
    if (st.nrows < largest)
        runerror(st, textf("ROWS=%d is smaller than the largest PIM value %d: %s", st.nrows, largest,
                            st.lststr.c_str()));
    labelroom(st, st.nrows);

    std::size_t rows = static_cast<std::size_t>(st.nrows) + 1, cols = static_cast<std::size_t>(st.ncols) + 1;
    allocate(st, "desmat", [&] {
        st.desmat.clear();
        st.desmat.resize(rows);
    });
    allocate(st, "desmat[i]", [&] { for (auto& row : st.desmat) row.assign(cols, 0.0); });
    if (st.idmat == 1)
        for (int q = 1; q <= st.nrows && q <= st.ncols; ++q) st.desmat[q][q] = 1.0;
    // A pointer for each row and the doubles of every row, as the memory lines have always counted.
    st.tmem += static_cast<long>(rows * sizeof(double*) + rows * cols * sizeof(double));
    std::fprintf(st.err, " *** INFO-- desmat: memory used:%ld\n", st.tmem);

    if (ircval) {
        // Triplets "row column value"; the first statement's row is read whatever its first
        // character, later ones must begin with a digit, and the first that does not ends the list.
        st.indent = 4;
        getcmd(st, F);
        std::fprintf(st.G, " INPUT -- %s\n", st.lststr.c_str());
        int r = intval(word(st, 1));
        while (r > 0) {
            int c = intval(word(st, 2));
            if (r > st.nrows || c < 1 || c > st.ncols)
                runerror(st, textf("ROWCOLVAL entry at row %d, column %d lies outside the %d by %d design matrix: %s",
                                    r, c, st.nrows, st.ncols, st.lststr.c_str()));
            st.desmat[r][c] = designvalue(st, word(st, 3));
            getcmd(st, F);
            const std::string& first = word(st, 1);
            r = !first.empty() && std::isdigit(static_cast<unsigned char>(first[0])) ? intval(first) : 0;
        }
    } else if (st.idmat == 0) {
        st.indent = 4;
        for (int r = 1; r <= st.nrows; ++r) {
            nextstatement(st, F, textf("design row %d", r).c_str());
            std::fprintf(st.G, " INPUT -- %s\n", st.lststr.c_str());
            if (st.lstwrd > st.ncols)
                runerror(st, textf("design row %d has %d numbers but the design matrix has %d columns: %s", r,
                                    st.lstwrd, st.ncols, st.lststr.c_str()));
            for (int c = 1; c <= st.lstwrd; ++c) st.desmat[r][c] = designvalue(st, word(st, c));
        }
        // The closing statement of the design block.
        getcmd(st, F);
        std::fprintf(st.G, " INPUT -- %s\n", st.lststr.c_str());
    }

    if (st.idmat == 0) covariatecheck(st);

    if (st.idmat == 1 && st.nrows == st.ncols) return;
    printmatrix(st, onedig);
}
