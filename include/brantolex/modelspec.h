// ModelSpec: a model as data, the way the MODEL statement states it: for each kind of parameter
// (survival PHI, capture P, the sex proportion PI, sex determination DLTA) a term, and the options of
// the sex proportion and of sexing. makestructure builds the parameter structure it stands for.
#pragma once

#include <array>
#include <vector>

#include "structure.h"

// One factor a parameter varies by, from its design data: the sex, the occasion (for survival its
// interval, for the sex proportion the occasion of first capture), an individual covariate of the
// animal's cell (index: its position among the study's covariates, from 1; design code -100 -
// index; a text covariate is a factor, its first level the reference), the age (occasions since
// first capture; index k: classes 0, 1, ..., k-1 and k or more), the cohort (occasion of first
// capture), an occasion covariate (index: its position among the study's occasion covariates, from
// 1), trap (capture: caught at the occasion before) or a time-varying individual covariate (index:
// its position among the study's time-varying covariates, from 1).
struct Factor {
    enum Kind : int { sex = 0, time = 1, covariate = 2, age = 3, cohort = 4, occasion = 5, trap = 6, varying = 7 };
    Kind kind = sex;
    int index = 0;
};

// A term: a constant (the parameter fixed at value, a probability), or a sum of effects on the
// link scale, each a product of factors, beyond the intercept, as a model formula writes them:
// "." has no effects (one parameter), "sex" {{sex}}, "sex*time" {{sex, time}}, "sex+time" {{sex},
// {time}} (additive), "sex+weight" {{sex}, {weight}}, "sex*age(1)" {{sex, age 1}}. A product
// stands for its factors' main effects and their interactions (a*b: a + b + a:b). Terms of sex and
// time alone, and sums of sex, time and numeric covariates on survival, build the structure they
// always had (a parameter for each group, or an intercept, a sex effect, an effect for each
// occasion but the first, and a slope for each covariate); any other term builds its design from
// the design data by treatment contrasts, the first level the reference.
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
