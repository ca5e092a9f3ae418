// Structure: the parameter structure of the current model. The parameter index matrices (PIMs) say
// which real parameter, or which fixed constant, governs each probability by sex and occasion; the
// design matrix builds every real parameter from the working parameters through the link. PIM rows
// are indexed by occasion minus one (capture: minus two); a PIM value v > 0 names real parameter
// v, v <= 0 the fixed constant fix[1 - v].
#pragma once

#include <array>
#include <utility>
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

// The design data of one real parameter of a model built from design data (-1: the term does not
// tell it apart): its kind, sex, group (the combination of the levels of the text covariates the
// terms use), cohort (occasion of first capture), age (occasions since first capture), occasion
// (survival: the start of its interval) and trap (capture caught at the occasion before).
struct RealData {
    PimKind kind = PimKind::phi;
    int sex = -1, group = -1, cohort = -1, age = -1, occasion = -1, trap = -1;
    int ageclasses = 0;  // k of age(k): age k stands for k or more
    std::vector<std::pair<int, double>> occvalues;  // the occasion covariates (0-based) its term uses, their values
};

// The design data of a real parameter of a model built from design data, as the exports give it:
// what the real stands for (-1, empty or no year: it does not differ by that). occasion: the
// occasion (survival: the interval from it) when the real differs by occasion; year: that
// occasion's year from the occasions table; covariates: the occasion covariates of its term at it.
struct RealDesign {
    bool on = false;  // the model was built from design data
    PimKind kind = PimKind::phi;
    int sex = -1;                                              // 0 males, 1 females
    std::vector<std::pair<std::string, std::string>> groups;   // text covariate and level
    int cohort = -1, age = -1, occasion = -1, trap = -1;
    bool ageplus = false;                                      // age stands for age or more
    bool hasyear = false;
    double year = 0.0;
    std::vector<std::pair<std::string, double>> covariates;
};

// A real parameter asked for at a chosen covariate value (PREDICT): its design row with the value
// in place of the covariate's, and a label of what it stands for ("PHI F weight=2.5").
struct PredictRow {
    PimKind kind = PimKind::phi;
    std::string label, covariate;
    double value = 0.0;
    std::vector<double> row;  // design columns 0..ncols (0 unused)
};

// The parameter structure of a model whose parameters differ by more than sex and occasion: by
// group, cohort (or age) or trap, or by the cell (covariates on any kind), or a study with intervals
// of unequal length. The likelihood then evaluates every cell on its own: the real parameter of a
// position is pim[at(kind, group, cohort, trap, sex, t)] (t as in the PIMs: survival the interval
// from t, the sex proportion the occasion of first capture), its design row read for the cell.
struct CellLayout {
    bool on = false;
    int nyrs = 0;
    int groups = 1;                        // combinations of the levels of groupcovs
    std::vector<int> groupcovs;            // the text covariates (0-based) that make the groups
    std::vector<int> grouplevels;          // their numbers of levels
    int cohorts = 1;                       // nyrs + 1 when the PIMs differ by cohort, else 1
    int traps = 1;                         // 2 when capture differs by trap
    std::vector<int> pim;
    std::vector<RealData> reals;           // reals[v]: the design data of real parameter v (0 unused)
    int at(PimKind kind, int group, int cohort, int trap, int sex, int t) const {
        const int c = cohorts == 1 ? 0 : cohort, tr = traps == 1 ? 0 : trap, s = sex < 0 ? 0 : sex;
        return ((((static_cast<int>(kind) * groups + group) * cohorts + c) * traps + tr) * 2 + s) * (nyrs + 1) + t;
    }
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
    CellLayout layout;                        // models built from design data (layout.on); else unused
};
