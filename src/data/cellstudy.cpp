// The tables of a study and the cells filed in them: createtables sizes the cohort tables,
// filedata files a data file's cells as history lines would be filed, complements adds every
// cohort's complement cell, cellstudy does all three for a list of cells, and readstudy for the
// cells of a data file.
#include <algorithm>

#include "../core/alloc.h"
#include "../core/limits.h"
#include "../core/textf.h"
#include "data.h"

namespace {

// The cohort of a history: the occasion of its first capture, 0 when it has none.
int cohortof(const std::string& history) {
    std::size_t first = history.find_first_not_of('0');
    return first == std::string::npos ? 0 : static_cast<int>(first) + 1;
}

// Creates a table or a row, or ends the run naming it when memory is exhausted.
template <class T>
void create(std::vector<T>& table, std::size_t size, const T& value, const char* name) {
    allocate(name, [&] { table.assign(size, value); });
}

// The cohort tables: maxcht + 1 cohorts, each row with room for room's count of cells (the
// pre-scan's, complement cell included) plus the unused element 0. The likelihood's cell probabilities and
// work rows are counted here too, as the memory lines have always shown them.
}  // namespace

void createtables(Sink& sink, int maxcht, const std::vector<int>& room, Study& study) {
    sink.trace(textf("allocating memory: maxcht=%d\n", maxcht));
    roomfor("N", maxcht, maxoccasions, "occasions");
    std::size_t cohorts = maxcht >= 0 ? static_cast<std::size_t>(maxcht) + 1 : 0;
    std::vector<int> prescan = room;
    if (prescan.size() < cohorts) prescan.resize(cohorts, 0);

    create(study.n, cohorts, 0.0, "N");
    create(study.obs, cohorts, {}, "OBS");
    create(study.icov, cohorts, {}, "ICOV");
    create(study.caphis, cohorts, {}, "CAPHIS");
    sink.tmem += static_cast<long>(sizeof(double) * cohorts);

    for (std::size_t i = 0; i < cohorts; ++i) {
        sink.trace(textf("allocating memory: nclass[%d]=%d\n", static_cast<int>(i), prescan[i]));
        std::size_t room = static_cast<std::size_t>(std::max(prescan[i], 0)) + 1;
        create(study.caphis[i], room, std::string("uninit"), "CAPHIS()");
        create(study.obs[i], room, 0.0, "OBS()");
        create(study.icov[i], room, std::array<double, maxcov>{}, "ICOV()");
        // Each cell: its count, its probability, an 80-character history and 20 covariates.
        sink.tmem += static_cast<long>(room * (2 * sizeof(double) + 80 + maxcov * sizeof(double)));
        study.n[i] = 0.0;
    }
    // From here on nclass counts the cells PROC MODEL files.
    study.nclass.assign(prescan.size(), 0);
}

// The cells of a data file, filed as history lines would be: the tables sized for them.
void filedata(Sink& sink, const std::vector<ImportedCell>& cells, Study& study) {
    std::vector<int> room(static_cast<std::size_t>(study.nyrs) + 1, 1);
    for (const ImportedCell& cell : cells) ++room[cohortof(cell.history)];
    createtables(sink, study.nyrs, room, study);
    // The table of losses on capture is made only when a cell holds lost animals.
    const bool losses = std::any_of(cells.begin(), cells.end(), [](const ImportedCell& cell) { return cell.lost; });
    if (losses) {
        create(study.lost, study.obs.size(), {}, "LOST");
        for (std::size_t i = 0; i < study.obs.size(); ++i) create(study.lost[i], study.obs[i].size(), char{0}, "LOST()");
    }
    for (const ImportedCell& cell : cells) {
        int cohort = cohortof(cell.history);
        if (cohort > study.ncoht) study.ncoht = cohort;
        int at = ++study.nclass[cohort];
        study.obs[cohort][at] = cell.count;
        study.icov[cohort][at] = cell.covs;
        study.caphis[cohort][at] = cell.history;
        study.n[cohort] += cell.count;
        if (losses) study.lost[cohort][at] = cell.lost;
    }
}

// The complement cell of every cohort 1..ncoht, count 0: it takes what the listed histories leave.
void complements(Study& study) {
    for (int i = 1; i <= study.ncoht; ++i) {
        ++study.nclass[i];
        study.obs[i][study.nclass[i]] = 0.0;
    }
}

void cellstudy(Sink& sink, int nyrs, const std::vector<ImportedCell>& cells, Study& study) {
    study = Study{};
    study.nyrs = nyrs;
    filedata(sink, cells, study);
    complements(study);
}

Study readstudy(const ImportOptions& options) {
    if (options.nyrs < 2)
        runerror("a study of " + std::to_string(options.nyrs) + " occasions: it needs 2 or more (NYRS)");
    ImportOptions file = options;
    if (file.open.empty()) file.open = file.path;
    const Imported imported = importdata(file);
    NullSink quiet;
    Study study;
    cellstudy(quiet, options.nyrs, imported.cells, study);
    study.covnames = options.covariates;
    // As PROC MODEL reads a data file without SEXRECORD=: histories in 0 and 1 say only whether each
    // animal was sexed, letters say it of each capture.
    if (imported.binaryrows > 0 && imported.letterrows > 0)
        runerror(options.path + ": " + std::to_string(imported.binaryrows) +
                 " rows have histories in 0 and 1 (the sex recorded per animal) and " +
                 std::to_string(imported.letterrows) + " in letters (the sex of each capture): write every history one way");
    study.sexrecord = imported.binaryrows > 0 ? SexRecord::animal : SexRecord::capture;
    study.newkind = true;
    return study;
}
