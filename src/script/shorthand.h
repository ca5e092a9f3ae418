// The model shorthand: one statement in place of the PIM block,
//     MODEL PHI(sex*time) P(time) PI(.) DLTA(sex) [PI2] [DELTA2 | DELTAnone];
// from which the PIM lists, the design statement and, where the terms need one, the design matrix
// are written as a hand-written block would be, and read by the PIM block reader itself, so that
// the model fitted is exactly the block's. Terms: "." (one parameter), "sex", "time" (PI: the
// occasion of first capture), "sex*time", "sex+time" (additive on the link scale: a design
// matrix), covariates named by PROC MODEL's COVARIATES option (survival only, added to the term:
// "sex+weight"), and "=v" (the constant v: 0, 1, or a fixed constant).
#pragma once

#include <string>
#include <vector>

#include "reader.h"
#include "sizes.h"
#include "../core/structure.h"
#include "../core/study.h"

// The PIM block a MODEL statement stands for.
struct Shorthand {
    std::string block;                // its statements, one a line, as a script would hold them
    int rows = 0, cols = 0;           // real and working parameters
    std::vector<std::string> reals;   // labels of real parameters 1..rows (0 unused): "PHI M 1-2", "P F 3", "PI 2"
    std::vector<std::string> betas;   // labels of the design columns 1..cols; empty for an identity design
    std::vector<double> fixed;        // the constants its values -2, -3, ... stand for
};

// shorthand: the block of the MODEL statement text (from "MODEL" to ";") for nyrs occasions and the
// study's covariate names. A term or option it does not know, a kind missing or given twice, or a
// covariate outside survival ends the run naming it.
Shorthand shorthand(const std::string& statement, int nyrs, const std::vector<std::string>& covnames);

// readshorthand: the MODEL statement in rd, read as its PIM block: the block echoed and read by
// getpim, the labels of the shorthand set, the table sizes raised to hold the model, and the
// constants of "=v" terms set from fixed constant 2 on (model.nfixed counts them).
void readshorthand(Reader& rd, Report& rep, Sizes& sizes, const Study& study, Structure& model);
