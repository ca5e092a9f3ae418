// model: PROC MODEL. Takes NPAR and NYRS from the procedure statement, then reads the capture
// histories with their counts and covariates up to the next procedure statement, filing each one as
// the next cell of its cohort (the occasion of its first capture). Every cohort from 1 to the last
// one present then gets a complement cell, count 0, standing for the histories that are not listed.
// The data are echoed in summary form, the likelihood's work rows are created and every history is
// parsed once into the descriptor the likelihood reads (cellcodes, at the end of this file).
// Fatal (runerror): a history line without a count; a history that is not exactly NYRS characters
// of "0MFUmfu"; a negative count; more than 20 covariates; a history with no room in the tables
// sized by the pre-scan; NYRS missing or below 2; a second PROC MODEL in the script; a count or
// covariate that is not a finite number. NYRS (or the last NYRS of the script) above the bound on
// occasions, or NPAR above the bound on parameters, ends the run with the allocation message of
// the table it sizes (N, phi[i], vcmat) before anything is created.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>
#include <string_view>

#include "../script/limits.h"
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
    roomfor(st, "N", st.maxcht, maxoccasions, "occasions");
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
    double count = numval(st, word(st, 2));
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
    for (int m = 3; m <= st.lstwrd; ++m) st.icov[cohort][cell][m - 3] = numval(st, word(st, m));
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
    // The rows of chi are sized from NYRS, the variance step's matrix from NPAR.
    roomfor(st, "phi[i]", st.nyrs, maxoccasions, "occasions");
    roomfor(st, "vcmat", st.npar, maxparameters, "parameters");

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
    // The likelihood reads the histories through their descriptors, parsed here once.
    cellcodes(st);
}

// The bits of the covariates of a parsed cell (none when its tables hold no covariates): rows are
// compared bit by bit, so that cells counted alike have covariates that no computation can tell
// apart, and no not-a-number upsets the order.
static std::array<std::uint64_t, maxcov> covbits(const RunState& st, const cellpath& cell, int index) {
    std::array<std::uint64_t, maxcov> bits{};
    int c = cell.cohort, j = index - st.cellfirst[c] + 1;
    if (c < static_cast<int>(st.icov.size()) && j < static_cast<int>(st.icov[c].size()))
        for (int q = 0; q < maxcov; ++q) bits[q] = std::bit_cast<std::uint64_t>(st.icov[c][j][q]);
    return bits;
}

static void covariateorder(RunState& st) {
    const int count = static_cast<int>(st.cells.size());
    std::vector<std::array<std::uint64_t, maxcov>> rows(count);
    for (int k = 0; k < count; ++k) rows[k] = covbits(st, st.cells[k], k);
    st.covorder.resize(count);
    for (int k = 0; k < count; ++k) st.covorder[k] = k;
    std::stable_sort(st.covorder.begin(), st.covorder.end(), [&](int a, int b) { return rows[a] < rows[b]; });
    st.covgroup.resize(count);
    for (int i = 0, group = 0; i < count; ++i) {
        if (i == 0 || rows[st.covorder[i]] != rows[st.covorder[i - 1]]) ++group;
        st.covgroup[i] = group;
    }
}

void cellcodes(RunState& st) {
    const int years = st.nyrs;
    const int cohorts = std::max(st.ncoht, 0);
    if (years > 30000) runerror(st, "NYRS=" + std::to_string(years) + " is more than 30000 occasions");
    st.cellyrs = 0;
    st.cells.clear();
    st.histcodes.clear();
    st.cellfirst.assign(static_cast<std::size_t>(cohorts) + 2, 0);
    for (int c = 1; c <= cohorts; ++c) {
        st.cellfirst[c] = static_cast<int>(st.cells.size());
        bool fits = c < static_cast<int>(st.nclass.size()) && c < static_cast<int>(st.caphis.size()) &&
                    st.nclass[c] - 1 < static_cast<int>(st.caphis[c].size());
        if (!fits) runerror(st, "cell tables of cohort " + std::to_string(c) + " do not hold its cells");
        for (int j = 1; j < st.nclass[c]; ++j) {
            const std::string& history = st.caphis[c][j];
            if (static_cast<int>(history.size()) < years)
                runerror(st, "capture history " + history + " of cohort " + std::to_string(c) +
                                 " is shorter than NYRS=" + std::to_string(years));
            int first = 0, last = 0, sex = -1, known = 0;
            for (int t = 1; t <= years; ++t) {
                char code = history[t - 1];
                if (code > '0') {
                    if (first == 0) first = t;
                    last = t;
                }
                if (code == 'M' || code == 'F') {
                    sex = code == 'M' ? 0 : 1;
                    if (known == 0) known = t;
                }
            }
            if (first == 0)
                runerror(st, "capture history " + history + " of cohort " + std::to_string(c) + " has no capture");

            cellpath cell;
            cell.codes = static_cast<int>(st.histcodes.size());
            cell.cohort = static_cast<short>(c);
            cell.fcap = static_cast<short>(first);
            cell.lcap = static_cast<short>(last);
            cell.fcapknown = static_cast<short>(known);
            cell.sex = static_cast<signed char>(sex);
            cell.ufirst = history[first - 1] == 'U';
            // Any code other than "0" and "U" on the path counts as a capture whose sex is determined.
            for (int t = first + 1; t <= last; ++t) {
                char code = history[t - 1];
                int k = code == '0' ? 0 : code == 'U' ? 1 : 2;
                if (sex < 0)
                    k += 5;
                else if (k > 0 && t > known)
                    k += 2;
                st.histcodes.push_back(static_cast<unsigned char>(k));
            }
            st.cells.push_back(cell);
        }
    }
    st.cellfirst[cohorts + 1] = static_cast<int>(st.cells.size());
    covariateorder(st);
    st.cellyrs = years;
}
