// ModelSpec: a model as data, the way the MODEL statement states it: for each kind of parameter
// (survival PHI, capture P, the sex proportion PI, sex determination DLTA) a term, and the options of
// the sex proportion and of sexing. makestructure builds the parameter structure it stands for.
#pragma once

#include <array>
#include <vector>

#include "structure.h"

// One factor a parameter varies by: the sex, the occasion (for survival its interval, for the sex
// proportion the occasion of first capture), or an individual covariate of the animal's cell
// (index: its position among the study's covariates, from 1; design code -100 - index).
struct Factor {
    enum Kind : int { sex = 0, time = 1, covariate = 2 };
    Kind kind = sex;
    int index = 0;
};

// A term: a constant (the parameter fixed at value, a probability), or a sum of effects on the
// link scale, each a product of factors, beyond the intercept, as a model formula writes them:
// "." has no effects (one parameter), "sex" {{sex}}, "sex*time" {{sex, time}}, "sex+time" {{sex},
// {time}} (additive), "sex+weight" {{sex}, {weight}}. The terms makestructure builds: the
// intercept alone, sex, time and sex*time (a parameter for each group they make), and sums of sex,
// time and covariates (an intercept, a sex effect, an effect for each occasion but the first, and a
// slope for each covariate; covariates on survival only).
struct Term {
    bool constant = false;
    double value = 0.0;
    std::vector<std::vector<Factor>> effects;
};

struct ModelSpec {
    std::array<Term, 4> terms;               // by PimKind (the order of the PIM block); every kind "." unless given
    PiOption pi = PiOption::all;             // PI2: known-sex cells carry no sex-proportion factor
    DeltaOption delta = DeltaOption::each;   // DELTA2, or DELTAnone (then the DLTA term is not used)

    Term& term(PimKind kind) { return terms[static_cast<int>(kind)]; }
    const Term& term(PimKind kind) const { return terms[static_cast<int>(kind)]; }
};
