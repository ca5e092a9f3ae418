// What the two readers of importdata share: each reads its file into one row per history and sex
// group (the history in letters, its count and covariates as read, zero counts included) and the
// number of records; importdata then drops the zero counts, merges the rows into cells and orders
// them. The checks here end the run naming the file, the row and the column.
#pragma once

#include <string>
#include <utility>

#include "import.h"

// csvrows, inprows: the rows of a CSV file and of an .inp file, in file order, in cells; rows is
// the number of records read (animals is left to importdata).
Imported csvrows(const ImportOptions& options);
Imported inprows(const ImportOptions& options);

// filetext: the whole file named by options.open, without a UTF-8 byte-order mark at its start, its
// size added to bytes; a file that cannot be opened or read ends the run naming options.path and the
// system's reason.
std::string filetext(const ImportOptions& options, double& bytes);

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
