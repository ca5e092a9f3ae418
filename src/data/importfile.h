// What the two readers of importdata share: each reads its file as it comes, one record at a time,
// into rows, one per history and sex group (the history in letters, its count and covariates as
// read, zero counts included), and hands each row to the merger at once; it counts the records
// and animals. The checks here end the run naming the file, the row and the column.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "import.h"

// csvrows, inprows: the rows of a CSV file and of an .inp file, in file order, into merger; the
// counts of rows, animals and bytes in the result (its cells left empty).
Imported csvrows(const ImportOptions& options, CellMerger& merger);
Imported inprows(const ImportOptions& options, CellMerger& merger);

// The pieces readfile reads a file in: bytes.
constexpr std::size_t readpiece = std::size_t{1} << 18;

// readfile: the file named by options.open, handed to take in pieces as it is read (pieces of
// readpiece bytes from a file on disk), without a UTF-8 byte-order mark at its start; its size in
// bytes is returned. A file that cannot be opened or read, or that is larger than maxinput, ends
// the run naming options.path and the reason.
double readfile(const ImportOptions& options, const std::function<void(std::string_view)>& take);

// csvtable: the records of a CSV file (its header first), its size added to bytes.
std::vector<std::vector<std::string>> csvtable(const ImportOptions& options, double& bytes);

// Where in the file a value stands: its row (0: the file as a whole) and column (empty: the row as
// a whole). fail ends the run with "path, row R, column C: text".
struct Where {
    Where(const ImportOptions& options, long row = 0, std::string column = "")
        : options(options), row(row), column(std::move(column)) {}
    const ImportOptions& options;
    long row;
    std::string column;
    [[noreturn]] void fail(const std::string& text) const;
};

// A capture history as written: 0/1 digits, or the letters 0MFU (mfu kept as written).
enum class Coding { binary, letters };
// coding: the coding of text, which must have exactly options.nyrs characters.
Coding coding(const Where& at, const std::string& text);
// sexed: a 0/1 history with every 1 made the letter sex.
std::string sexed(std::string history, char sex);
// agrees: whether every M or F of a history in letters is sex (always, when sex is 'U').
bool agrees(const std::string& history, char sex);
// number: a finite number in full (realtoken); count: the same, 0 or more.
double number(const Where& at, const std::string& text);
double count(const Where& at, const std::string& text);
