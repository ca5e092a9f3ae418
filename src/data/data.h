// Data definition: PROC MODEL with its cohorts, cells and capture histories, and labels blocks.
#pragma once

#include "../core/reader.h"
#include "../core/sizes.h"
#include "../core/study.h"
#include "import.h"

// model: PROC MODEL, with its statement in rd: reads the study into study (NPAR into sizes).
// Returns with the next procedure statement in rd.
void model(Reader& rd, Report& rep, Sizes& sizes, Study& study);

// cellstudy: the study over nyrs occasions of a list of cells (a history of "0MFU", a count and
// covariates, as importdata gives them), filed as PROC MODEL files the cells of a data file: the
// tables sized for them, each cell in its cohort in the order given, then every cohort's complement
// cell. Writes nothing to the report.
void cellstudy(Report& rep, int nyrs, const std::vector<ImportedCell>& cells, Study& study);

// beside: the file that DATA=name opens for the script named script: name read against the
// script's folder, unless it is absolute.
std::string beside(const std::string& script, const std::string& name);

// labels: a labels block of PROC MODEL, up to the next PROC or COHORT statement.
void labels(Reader& rd, Report& rep);
