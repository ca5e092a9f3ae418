// getmax: reads the whole script once to size the tables: occasions (NYRS), capture histories per
// cohort, estimation runs, beta parameters (NPAR/COLS) and real parameters (ROWS). Leaves the script
// rewound with nothing carried over. Reports nothing; only the reader's own errors can stop it.
#include "limits.h"
#include "script.h"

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

static void countin(RunState& st, int i) {
    if (static_cast<std::size_t>(i) >= st.nclass.size()) st.nclass.resize(i + 1, 0);
    ++st.nclass[i];
}

void getmax(RunState& st, FILE* F) {
    st.maxcht = 0;
    if (st.nclass.empty()) st.nclass.resize(1, 0);
    st.nclass[0] = 0;
    st.piopt = st.dltaopt = st.nreal = st.npar = 0;

    while (getcmd(st, F)) {
        const std::string& first = word(st, 1);
        if (st.maxcht > 0 && sameword(first, "PROC") && sameword(word(st, 2), "STOP")) break;
        // Every procedure statement the driver would run as PROC ESTIMATE gets its record.
        if (sameword(first, "PROC") && procnum(upper(word(st, 2))) == proc_estimate) ++st.maxmod;
        int cohort = cohortof(first);
        if (cohort >= 0) countin(st, cohort);
        for (int i = 1; i <= st.lstwrd; ++i) {
            const std::string& w = word(st, i);
            if (sameword(w, "NPAR") || sameword(w, "COLS")) {
                st.npar = intval(word(st, i + 2));
            } else if (sameword(w, "ROWS")) {
                // The largest, so that every model's labels and parameter bound fit.
                int rows = intval(word(st, i + 2));
                if (rows > st.nreal) st.nreal = rows;
            } else if (sameword(w, "NYRS")) {
                st.maxcht = intval(word(st, i + 2));
            }
        }
    }

    std::rewind(F);
    st.string.clear();

    st.mxcl1 = 0;
    // An NYRS beyond the bound sizes nothing here; PROC MODEL rejects it before creating its tables.
    if (st.maxcht >= 0 && st.maxcht <= maxoccasions && static_cast<std::size_t>(st.maxcht) >= st.nclass.size())
        st.nclass.resize(static_cast<std::size_t>(st.maxcht) + 1, 0);
    for (int i = 0; i <= st.maxcht && i < static_cast<int>(st.nclass.size()); ++i) {
        ++st.nclass[i];
        if (st.nclass[i] > st.mxcl1) st.mxcl1 = st.nclass[i];
    }
}
