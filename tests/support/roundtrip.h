// The MODEL statement read as the program first read it: the PIM block it stands for written out
// as statements and read back through the PIM block reader (getpim), its labels and constants
// patched in after. Kept to check the direct reading against.
#pragma once

#include <string>
#include <vector>

#include "script/reader.h"
#include "script/sizes.h"
#include "brantolex/structure.h"
#include "brantolex/study.h"

namespace roundtrip {

// The PIM block a MODEL statement stands for.
struct Shorthand {
    std::string block;                // its statements, one a line, as a script would hold them
    int rows = 0, cols = 0;           // real and working parameters
    std::vector<std::string> reals;   // labels of real parameters 1..rows (0 unused)
    std::vector<std::string> betas;   // labels of the design columns 1..cols; empty for an identity design
    std::vector<double> fixed;        // the constants its values -2, -3, ... stand for
};

// block: the block of the MODEL statement text for nyrs occasions and the study's covariates.
Shorthand block(const std::string& statement, int nyrs, const std::vector<std::string>& covnames);

// readmodel: the MODEL statement in rd read through its block, as readmodelstatement reads it.
void readmodel(Reader& rd, Report& rep, Sizes& sizes, const Study& study, Structure& model);

}  // namespace roundtrip
