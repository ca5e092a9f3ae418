// The largest sizes a script may ask for. A study never comes near them: a run with more
// occasions or parameters, or a table sized from the data beyond maxtable bytes, would need more
// memory (and time) than a study can reasonably take, so roomfor ends it with the allocation
// message of the table concerned before anything is allocated. The fuzzing build lowers them, so
// that every input it makes runs in well under a second.
#pragma once

#include <string>

#include "errors.h"

// The largest matrix of a model the report prints, in rows: a matrix of more parameters would make
// a report of hundreds of megabytes from a script of a few lines (the JSON export still holds it).
constexpr int printedmatrix = 1000;

#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr int maxoccasions = 10000;           // NYRS, and so the cohorts
constexpr int maxparameters = 5000;           // NPAR, ROWS, COLS and every PIM value
constexpr double maxtable = 2147483648.0;     // bytes of one table sized from the data (2 GiB)
constexpr int maxevaluations = 2147483647;    // MAXFN: the budget the script gives is kept
constexpr double maxinput = 268435456.0;      // bytes of the script, and of each data file (256 MiB)
#else
constexpr int maxoccasions = 100;
constexpr int maxparameters = 40;
constexpr double maxtable = 67108864.0;       // 64 MiB
constexpr int maxevaluations = 5000;          // MAXFN above it is lowered to it
constexpr double maxinput = 1048576.0;        // 1 MiB
#endif

// roomfor: ends the run with "allocating memory for " table when needed (a count of unit:
// occasions, parameters or bytes) is above most; the error's warning says what the script asked for.
void roomfor(const std::string& table, double needed, double most, const char* unit);
