// Data definition: a study built from its cells.
#pragma once

#include "brantolex/sink.h"
#include "brantolex/study.h"
#include "import.h"

// createtables: the cohort tables of study: maxcht + 1 cohorts, each row with room for room's count
// of cells (complement cell included) plus the unused element 0; nclass then counts the cells filed.
void createtables(Sink& sink, int maxcht, const std::vector<int>& room, Study& study);
// filedata: the cells of a data file filed as history lines would be, the tables sized for them.
void filedata(Sink& sink, const std::vector<ImportedCell>& cells, Study& study);
// complements: the complement cell of every cohort 1..ncoht, count 0: it takes what the listed
// histories leave.
void complements(Study& study);

// readstudy: the study of a data file (importdata) with options.nyrs occasions, filed as PROC MODEL
// files it; its covariates are named as options names them. options.open empty: options.path.
// Fewer than 2 occasions, and any fault of the file, end the run naming it.
Study readstudy(const ImportOptions& options);

// cellstudy: the study over nyrs occasions of a list of cells (a history of "0MFU", a count and
// covariates, as importdata gives them), filed as PROC MODEL files the cells of a data file: the
// tables sized for them, each cell in its cohort in the order given, then every cohort's complement
// cell. Writes nothing to the report.
void cellstudy(Sink& sink, int nyrs, const std::vector<ImportedCell>& cells, Study& study);
