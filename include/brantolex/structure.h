// Structure: the parameter structure of the current model. The parameter index matrices (PIMs) say
// which real parameter, or which fixed constant, governs each probability by sex and occasion; the
// design matrix builds every real parameter from the working parameters through the link. PIM rows
// are indexed by occasion minus one (capture: minus two); a PIM value v > 0 names real parameter
// v, v <= 0 the fixed constant fix[1 - v].
#pragma once

#include <array>
#include <string>
#include <vector>

// The link from a linear predictor to a probability, by the number the report prints for it.
enum class Link : int { none = 0, sine = 1, logit = 2, absfrac = 3 };
// PI2: known-sex cells carry no sex-proportion factor.
enum class PiOption : int { all = 0, pi2 = 2 };
// DELTA2: sexing counts only until the sex is known; DELTAnone: no sexing probabilities at all.
enum class DeltaOption : int { each = 0, delta2 = 1, none = 2 };
// The design matrix given (DESIGN without IDENT) or the identity.
enum class Design : int { matrix = 0, identity = 1 };

constexpr int fixed_constants = 1000;  // size of the table of fixed constants

// The kinds of parameter, by the PIM that holds them: survival, capture, sex proportion, sexing.
enum class PimKind : int { phi = 0, p = 1, pi = 2, dlta = 3 };
// One PIM position: survival of sex over the interval from occasion to occasion + 1, capture or
// sexing of sex at occasion, or the sex proportion (sex -1) of the animals first caught there.
struct PimCell {
    PimKind kind = PimKind::phi;
    int sex = -1;
    int occasion = 0;
};

struct Structure {
    std::array<std::vector<int>, 2> jsrv;   // survival PIM of sex s, interval k+1 -> k+2 at k
    std::array<std::vector<int>, 2> jp;     // capture PIM of sex s, occasion k+2 at k
    std::vector<int> jpi;                   // sex-proportion PIM, first caught at k+1
    std::array<std::vector<int>, 2> jdlta;  // sex-determination PIM of sex s, occasion k+1 at k
    PiOption piopt = PiOption::all;
    DeltaOption dltaopt = DeltaOption::each;
    std::vector<std::string> slabel;          // label of real parameter i, 0..nreal+1
    std::vector<std::string> blabel;          // labels of the design columns 1..ncols (MODEL statements); else empty
    std::vector<std::vector<double>> desmat;  // design matrix, rows 0..nrows, columns 0..ncols
    int nrows = 0;                            // real parameters (design rows)
    int ncols = 0;                            // working parameters (design columns)
    Design idmat = Design::identity;
    int nreal = 0;                            // bound of real-parameter indices: the script's largest ROWS
    std::vector<double> fix = std::vector<double>(fixed_constants, 0.0);  // PIM v <= 0 reads fix[1 - v]
    int nfixed = 2;                           // fixed constants the report lists: fix[1..nfixed]
};
