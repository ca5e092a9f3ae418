// Working parameters that enter no cell probability: with an identity design, those no PIM value
// names; with a design matrix, the columns that are 0 in every row a PIM value names. The
// likelihood does not depend on them at all, so the minimiser never moves them, their rows of an
// information matrix hold nothing, and the variance step can set them aside.
#pragma once

#include <string>
#include <vector>

#include "brantolex/structure.h"

// idleparameters: idle[i] for working parameters 1..nest (idle[0] unused), from the PIMs of the
// model over nyrs occasions.
std::vector<bool> idleparameters(const Structure& model, int nyrs, int nest);

// idlelist: the idle parameters as ranges of numbers ("8-5000", "3, 5 and 9-12"); empty when
// there is none.
std::string idlelist(const std::vector<bool>& idle);
