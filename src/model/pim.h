// pimcells: the PIM positions of a real parameter.
#pragma once

#include <vector>

#include "brantolex/structure.h"

// pimcells: every PIM position that names real parameter r: survival and capture of each sex by
// occasion (survival by the interval's first occasion), the sex proportion by occasion of first
// capture, and sexing of each sex by occasion (none under DELTAnone).
std::vector<PimCell> pimcells(const Structure& model, int nyrs, int r);
