// The import of importing.h.
#include "importing.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>
#include <vector>

#include "data/import.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

constexpr int rows = 1000000, occasions = 10;

// The rows: a first capture, captures after it with probability 0.5, a sex (or none) and a wing
// length of one decimal; written to file as CSV too.
struct Rows {
    std::vector<ImportedCell> cells;
    fs::path file;
    Rows() {
        // The seed is fixed and the standard fixes mt19937's sequence, so every run draws the same
        // rows; adding, dropping or reordering a draw in the loop changes all the rows after it.
        std::mt19937 random(3);
        // The process number keeps two runs at the same time from writing to one file.
        file = fs::temp_directory_path() / ("brantolex-import-" + std::to_string(getpid()) + ".csv");
        // Local to the constructor, so it is flushed and closed before importfile reads the path.
        std::ofstream out(file);
        out << "ch,sex,wing\n";
        const char* sexes[] = {"M", "F", ""};
        for (int i = 0; i < rows; ++i) {
            ImportedCell c;
            c.history.assign(occasions, '0');
            const int first = static_cast<int>(random() % occasions);
            const int sex = static_cast<int>(random() % 3);
            for (int t = first; t < occasions; ++t)
                if (t == first || random() % 2) c.history[static_cast<std::size_t>(t)] = '1';
            // Whole tenths, 600 to 649: 637 is written as 63.7 and held in memory as 637 / 10.0.
            const int wing = 600 + static_cast<int>(random() % 50);
            out << c.history << ',' << sexes[sex] << ',' << wing / 10 << '.' << wing % 10 << '\n';
            // Must follow the write: the file keeps 1s beside a sex column, while in memory the
            // sex letter replaces each 1. With sex 1, 0101 becomes 0F0F; a row without a sex gets
            // U.
            std::replace(c.history.begin(), c.history.end(), '1', "MFU"[sex]);
            c.count = 1.0;
            c.covs[0] = wing / 10.0;
            cells.push_back(c);
        }
    }
    ~Rows() { fs::remove(file); }
};

// Built on the first call, so a run that filters these benchmarks out writes no file; destroyed at
// normal exit, which removes the file.
Rows& data() {
    static Rows r;
    return r;
}

void importfile(benchmark::State& state) {
    ImportOptions options;
    // Calling data() here, ahead of the loop, keeps the making of the rows out of the timing.
    options.path = options.open = data().file.string();
    options.nyrs = occasions;
    options.covariates = {"wing"};
    for (auto _ : state) {
        Imported imported = importdata(options);
        if (imported.rows != rows) state.SkipWithError("rows missing");
        state.counters["cells"] = static_cast<double>(imported.cells.size());
    }
}

// The form the hash table replaced.
std::vector<ImportedCell> sortedmerge(std::vector<ImportedCell> rows) {
    // Dropped first, so that a row of count zero cannot open a cell of its own.
    std::erase_if(rows, [](const ImportedCell& row) { return row.count == 0.0; });
    std::stable_sort(rows.begin(), rows.end(), cellorder);
    std::vector<ImportedCell> cells;
    for (ImportedCell& row : rows) {
        // Neither row ordering before the other means the same cell. The sort has put equal rows
        // side by side, so comparing with the last cell is enough: three equal rows of count 1
        // leave one cell of count 3.
        if (!cells.empty() && !cellorder(cells.back(), row) && !cellorder(row, cells.back()))
            cells.back().count += row.count;
        else
            cells.push_back(std::move(row));
    }
    return cells;
}

// Each form is handed its own copy of the rows, made outside the timing, as the reader once
// handed over its vector of rows.
void merge(benchmark::State& state, bool sorted) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ImportedCell> rows = data().cells;
        state.ResumeTiming();
        std::vector<ImportedCell> merged = sorted ? sortedmerge(std::move(rows)) : mergecells(std::move(rows));
        benchmark::DoNotOptimize(merged.data());
    }
}

}  // namespace

void registerimporting(int repetitions) {
    benchmark::RegisterBenchmark("import/csv", importfile)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true);
    // importingsummary looks the times up by these exact names.
    for (bool sorted : {true, false})
        benchmark::RegisterBenchmark(sorted ? "import/merge/sorted" : "import/merge/hashed",
                                     [sorted](benchmark::State& s) { merge(s, sorted); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true);
}

void importingsummary(const std::map<std::string, double>& seconds) {
    auto file = seconds.find("import/csv"), sorted = seconds.find("import/merge/sorted"),
         hashed = seconds.find("import/merge/hashed");
    if (file == seconds.end() && hashed == seconds.end()) return;
    std::printf("Import of %d per-animal rows (%d occasions, sex, a covariate), median processor time\n", rows,
                occasions);
    if (file != seconds.end()) std::printf("    (1) the CSV file, read, checked and merged %10.3f s\n", file->second);
    // The ratio needs both forms, and a filtered run may lack one; 0.9 s sorted against 0.3 s
    // hashed prints 3.0 times faster.
    if (sorted != seconds.end() && hashed != seconds.end())
        std::printf("    (2) merge of the rows: stable sort %7.3f s   hash table %7.3f s   %.1f times faster\n",
                    sorted->second, hashed->second, sorted->second / hashed->second);
}
