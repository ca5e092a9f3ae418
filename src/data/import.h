// The capture data of PROC MODEL's DATA= option, read from a file instead of history lines: a CSV
// file as spreadsheets write it, or an .inp file as capture-recapture programs read it. Rows are
// aggregated into distinct (history, covariates) cells and put in cohort order.
#pragma once

#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include "../core/errors.h"
#include "brantolex/import.h"
#include "brantolex/study.h"

// One cell: a history over "0MFU" (occasion t at position t-1), its count and its covariates, and
// whether its animals were lost on capture (not released after their last capture). The lower-case
// m, f, u of a history written in letters stay as written, as in history lines.
struct ImportedCell {
    std::string history;
    double count = 0.0;
    std::array<double, maxcov> covs{};
    bool lost = false;
};

struct Imported {
    std::vector<ImportedCell> cells;  // distinct (history, covariates, lost), in the order of cellorder
    long rows = 0;                    // data rows (records) read
    double animals = 0.0;             // the sum of their counts
    double bytes = 0.0;               // bytes of the file read
    long binaryrows = 0;              // rows whose history is written in 0 and 1 (sex per animal)
    long letterrows = 0;              // rows whose history is written in letters (sex per capture)
    bool nosex = false;               // nothing gives the sex of a 0/1 history: no sex column, no GROUPS=
    std::vector<std::vector<std::string>> levels;  // per covariate: the levels of a text covariate; empty: numeric
    std::vector<std::string> covnames;  // CSV files: the covariate columns read (a time-varying covariate
                                        // name as name1..nameNYRS); empty: options.covariates
    std::vector<std::string> varying;   // the time-varying covariates among them
};

// importdata: reads the file (CSV when its name ends in .csv, in any case; an .inp file otherwise).
// Bad input ends the run through runerror with a message naming the file, the row (the record; the
// line for .inp files) and the column.
Imported importdata(const ImportOptions& options);

// CellMerger: rows merged into distinct (history, covariates, lost) cells as they come, through a
// hash table keyed by the cell: the counts of a cell added in the order of the rows, rows of count
// 0 passed over, a covariate -0 read as 0. Memory grows with the distinct cells, not with the rows.
class CellMerger {
public:
    CellMerger();
    CellMerger(const CellMerger&) = delete;
    CellMerger& operator=(const CellMerger&) = delete;
    // add: one row.
    void add(const ImportedCell& row);
    // take: the cells in cell order; the merger is left empty.
    std::vector<ImportedCell> take();

private:
    // The table holds positions in cells; a lookup compares a row with the cell at a position.
    struct Hash {
        using is_transparent = void;
        const std::vector<ImportedCell>* cells;
        std::size_t operator()(const ImportedCell& cell) const;
        std::size_t operator()(std::size_t at) const { return (*this)((*cells)[at]); }
    };
    struct Same {
        using is_transparent = void;
        const std::vector<ImportedCell>* cells;
        const ImportedCell& of(const ImportedCell& cell) const { return cell; }
        const ImportedCell& of(std::size_t at) const { return (*cells)[at]; }
        static bool equal(const ImportedCell& a, const ImportedCell& b);
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return equal(of(a), of(b));
        }
    };
    std::vector<ImportedCell> cells;
    std::unordered_set<std::size_t, Hash, Same> table;
};

// mergecells: rows without those of count 0, merged into distinct (history, covariates, lost) cells
// (the counts of a cell added in the order of the rows) and put in cell order. Covariates compare
// as numbers: a -0 becomes 0.
std::vector<ImportedCell> mergecells(std::vector<ImportedCell> rows);

// cellorder: the order of imported cells: by cohort (first capture), then animals of known sex
// (their last M or F) males before females before those never sexed, then the capture pattern in
// descending order (a capture before no capture at the first occasion where two differ), then the
// history text, then the covariates, then animals released before those lost on capture.
// A history without a capture is cohort 0, first; sex counts upper-case M and F only; covariates
// compare by value (0 and -0 are one value: mergecells reads -0 as 0).
bool cellorder(const ImportedCell& a, const ImportedCell& b);
