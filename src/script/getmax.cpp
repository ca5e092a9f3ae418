// getmax: reads the whole script once to size the tables: occasions (NYRS), capture histories per
// cohort, estimation runs, beta parameters (NPAR/COLS) and real parameters (ROWS). Leaves the script
// rewound with nothing carried over. Reports nothing; only the reader's own errors can stop it, and
// a script stream that cannot be read again (the command line reads every script into memory).
#include "../core/limits.h"
#include "sizes.h"

static const char alphabet[] = "0MFUmfu";

// A statement counts as a capture history when every character of its first word is in the
// alphabet (an empty first word passes). Returns the cohort: the 1-based position of the first
// capture, 0 when there is none; -1 when the word is not a history.
static int cohortof(const std::string& history) {
    int first = -1;
    for (std::size_t i = 0; i < history.size(); ++i) {
        char c = history[i];
        if (c == '\0' || !std::char_traits<char>::find(alphabet, 7, c)) return -1;
        if (first < 0 && c > '0') first = static_cast<int>(i);
    }
    return first + 1;
}

static void countin(Sizes& sizes, int i) {
    if (static_cast<std::size_t>(i) >= sizes.nclass.size()) sizes.nclass.resize(i + 1, 0);
    ++sizes.nclass[i];
}

void getmax(Reader& rd, Report& rep, Sizes& sizes) {
    sizes.maxcht = 0;
    if (sizes.nclass.empty()) sizes.nclass.resize(1, 0);
    sizes.nclass[0] = 0;
    sizes.nreal = sizes.npar = 0;
    sizes.newkind = false;
    sizes.asked = 0;

    bool firststatement = true;
    while (getcmd(rd, rep)) {
        const std::string& first = word(rd, 1);
        if (firststatement && sameword(first, "PROC") && procnum(upper(word(rd, 2))) == proc_defaults)
            sizes.asked = sameword(word(rd, 3), "CURRENT") ? 1 : sameword(word(rd, 3), "CLASSIC") ? 2 : -1;
        firststatement = false;
        if (sameword(first, "MODEL")) sizes.newkind = true;
        if (sizes.maxcht > 0 && sameword(first, "PROC") && sameword(word(rd, 2), "STOP")) break;
        // Every procedure statement the driver would run as PROC ESTIMATE gets its record.
        if (sameword(first, "PROC") && procnum(upper(word(rd, 2))) == proc_estimate) ++sizes.maxmod;
        int cohort = cohortof(first);
        if (cohort >= 0) countin(sizes, cohort);
        for (int i = 1; i <= rd.lstwrd; ++i) {
            const std::string& w = word(rd, i);
            if (sameword(w, "NPAR") || sameword(w, "COLS")) {
                sizes.npar = intval(word(rd, i + 2));
            } else if (sameword(w, "ROWS")) {
                // The largest, so that every model's labels and parameter bound fit.
                int rows = intval(word(rd, i + 2));
                if (rows > sizes.nreal) sizes.nreal = rows;
            } else if ((sameword(w, "DATA") || sameword(w, "SEXRECORD")) && word(rd, i + 1) == "=") {
                sizes.newkind = true;
            } else if (sameword(w, "NYRS")) {
                sizes.maxcht = intval(word(rd, i + 2));
            }
        }
    }

    if (!rewind(rd)) internalerror("getmax", "the script cannot be read a second time");

    sizes.mxcl1 = 0;
    // An NYRS beyond the bound sizes nothing here; PROC MODEL rejects it before creating its tables.
    if (sizes.maxcht >= 0 && sizes.maxcht <= maxoccasions && static_cast<std::size_t>(sizes.maxcht) >= sizes.nclass.size())
        sizes.nclass.resize(static_cast<std::size_t>(sizes.maxcht) + 1, 0);
    for (int i = 0; i <= sizes.maxcht && i < static_cast<int>(sizes.nclass.size()); ++i) {
        ++sizes.nclass[i];
        if (sizes.nclass[i] > sizes.mxcl1) sizes.mxcl1 = sizes.nclass[i];
    }
}
