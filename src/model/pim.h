// getpim: the PIM block of PROC ESTIMATE.
#pragma once

#include <vector>

#include "../core/reader.h"
#include "../core/results.h"
#include "../core/sizes.h"
#include "../core/structure.h"

// getpim: reads one PIM block (PIMs, design statement, design matrix) into model for a study of
// nyrs occasions; returns with the statement it leaves in the reader (see the routine).
void getpim(Reader& rd, Report& rep, const Sizes& sizes, int nyrs, Structure& model);

// pimcells: every PIM position that names real parameter r: survival and capture of each sex by
// occasion (survival by the interval's first occasion), the sex proportion by occasion of first
// capture, and sexing of each sex by occasion (none under DELTAnone).
std::vector<PimCell> pimcells(const Structure& model, int nyrs, int r);
