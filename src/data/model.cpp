// model: PROC MODEL. Takes NPAR and NYRS from the procedure statement, then reads the capture
// histories with their counts and covariates up to the next procedure statement, filing each one as
// the next cell of its cohort (the occasion of its first capture). Every cohort from 1 to the last
// one present then gets a complement cell, count 0, standing for the histories that are not listed.
// The data are echoed in summary form and the likelihood's work rows are created.
// Fatal (runerror): a history line without a count; a history that is not exactly NYRS characters
// of "0MFUmfu"; a negative count; more than 20 covariates; a history with no room in the tables
// sized by the pre-scan; NYRS missing or below 2; a second PROC MODEL in the script.
#include <algorithm>
#include <new>
#include <string_view>

#include "../script/script.h"
#include "data.h"

// The first four letters of a statement's first word select what it is, by where they occur here.
static constexpr std::string_view selection = "xxxx PROC INLI LABE COHO ";
constexpr int select_labels = 3, select_cohort = 4;

static constexpr std::string_view alphabet = "0MFUmfu";
constexpr int maxcov = 20;  // covariates a history line may carry

static int selectof(const std::string& first) {
    std::size_t at = selection.find(std::string_view(first).substr(0, 4));
    return at == std::string_view::npos ? 0 : static_cast<int>((at + 1) / 5);
}

// Creates a table or a row, or ends the run naming it when memory is exhausted.
template <class T>
static void create(RunState& st, std::vector<T>& table, std::size_t size, const T& value, const char* name) {
    try {
        table.assign(size, value);
    } catch (const std::bad_alloc&) {
        runerror(st, std::string("allocating memory for ") + name);
    }
}

// The cohort tables: maxcht + 1 cohorts, each row with room for the pre-scan's count of cells
// (complement cell included) plus the unused element 0.
static void createtables(RunState& st) {
    std::fprintf(st.out, "allocating memory: maxcht=%d\n", st.maxcht);
    std::size_t cohorts = st.maxcht >= 0 ? static_cast<std::size_t>(st.maxcht) + 1 : 0;
    if (st.nclass.size() < cohorts) st.nclass.resize(cohorts, 0);

    create(st, st.n, cohorts, 0.0, "N");
    create(st, st.obs, cohorts, {}, "OBS");
    create(st, st.icov, cohorts, {}, "ICOV");
    create(st, st.caphis, cohorts, {}, "CAPHIS");
    create(st, st.p, cohorts, {}, "P");
    st.tmem += static_cast<long>(sizeof(double) * cohorts);

    for (std::size_t i = 0; i < cohorts; ++i) {
        int prescan = st.nclass[i];
        std::fprintf(st.out, "allocating memory: nclass[%d]=%d\n", static_cast<int>(i), prescan);
        std::size_t room = static_cast<std::size_t>(std::max(prescan, 0)) + 1;
        create(st, st.caphis[i], room, std::string("uninit"), "CAPHIS()");
        create(st, st.obs[i], room, 0.0, "OBS()");
        create(st, st.icov[i], room, std::array<double, maxcov>{}, "ICOV()");
        create(st, st.p[i], room, 0.0, "P()");
        // Each cell: its count, its probability, an 80-character history and 20 covariates.
        st.tmem += static_cast<long>(room * (2 * sizeof(double) + 80 + maxcov * sizeof(double)));
        st.n[i] = 0.0;
    }
}

// One history line: the history, its count and up to 20 covariates, filed as the next cell of the
// cohort of its first capture (cohort 0 when it has none).
static void history(RunState& st) {
    st.indent = 3;
    if (st.lstwrd < 2) runerror(st, "expected- n capture-history");
    const std::string& caught = word(st, 1);
    if (caught.find_first_not_of(alphabet) != std::string::npos)
        runerror(st, "capture history with a character outside \"0MFUmfu\" in: " + st.lststr);
    if (caught.size() != static_cast<std::size_t>(st.nyrs))
        runerror(st, "capture history of wrong length (NYRS=" + std::to_string(st.nyrs) + ") in: " + st.lststr);
    double count = realval(word(st, 2));
    if (count < 0.0) runerror(st, "negative count in: " + st.lststr);
    if (st.lstwrd - 2 > maxcov) runerror(st, "more than 20 covariates in: " + st.lststr);

    std::size_t first = caught.find_first_not_of('0');
    int cohort = first == std::string::npos ? 0 : static_cast<int>(first) + 1;
    // The pre-scan counted every history, so its rows hold this cell and the complement cell,
    // unless a later NYRS of the script sized the tables for fewer occasions.
    if (cohort > st.maxcht || st.nclass[cohort] + 3 > static_cast<int>(st.obs[cohort].size()))
        runerror(st, "no room for capture history first caught on occasion " + std::to_string(cohort) +
                         " (the last NYRS of the script is " + std::to_string(st.maxcht) + ") in: " + st.lststr);

    if (cohort > st.ncoht) st.ncoht = cohort;
    int cell = ++st.nclass[cohort];
    st.obs[cohort][cell] = count;
    st.n[cohort] += count;
    for (int m = 3; m <= st.lstwrd; ++m) st.icov[cohort][cell][m - 3] = realval(word(st, m));
    st.caphis[cohort][cell] = caught;
}

void model(RunState& st, FILE* F) {
    st.ncoht = -1;
    std::fprintf(st.G, "INPUT--%s\n", st.lststr.c_str());
    // nyrs is set only here, and a PROC MODEL that sets it either completes or ends the run.
    if (st.nyrs != 0) runerror(st, "only one PROC MODEL is allowed in a script; second one: " + st.lststr);

    createtables(st);

    bool nyrsgiven = false;
    for (int i = 3; i <= st.lstwrd; ++i) {
        if (sameword(word(st, i), "NPAR")) st.npar = intval(word(st, i + 2));
        if (sameword(word(st, i), "NYRS")) {
            st.nyrs = intval(word(st, i + 2));
            nyrsgiven = true;
        }
    }
    if (!nyrsgiven) runerror(st, "PROC MODEL without NYRS (the number of occasions): " + st.lststr);
    if (st.nyrs < 2)
        runerror(st, "PROC MODEL with NYRS=" + std::to_string(st.nyrs) + ", fewer than 2 occasions: " + st.lststr);

    getcmd(st, F);
    std::fill(st.nclass.begin(), st.nclass.end(), 0);

    while (!sameword(word(st, 1), "PROC")) {
        switch (selectof(word(st, 1))) {
        case select_labels:
            st.indent = 2;
            labels(st, F);
            break;
        case select_cohort:  // the cohort sizes come from the counts; the statement says nothing more
            st.indent = 2;
            getcmd(st, F);
            break;
        default:
            history(st);
            getcmd(st, F);
            break;
        }
    }

    st.modnum = 0;

    for (int i = 1; i <= st.ncoht; ++i) {
        std::fprintf(st.G, "INPUT -- COHORT=%3.3f  /* first cap in %d */;\n", st.n[i], i);
        for (int j = 1; j <= st.nclass[i]; ++j)
            std::fprintf(st.G, "INPUT -- %s %18.9f (%f);\n", st.caphis[i][j].c_str(), st.obs[i][j],
                         st.icov[i][j][0]);
        // The complement cell takes what the listed histories leave; its count is 0.
        ++st.nclass[i];
        st.obs[i][st.nclass[i]] = 0.0;
    }

    std::size_t occasions = static_cast<std::size_t>(st.nyrs) + 1;
    for (auto& row : st.chi) create(st, row, occasions, 0.0, "phi[i]");
    st.tmem += static_cast<long>(2 * sizeof(double) * occasions);
}
