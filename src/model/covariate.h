// Design entries that name covariates: an entry d below -100 is no coefficient but individual
// covariate floor(-d - 101) of the animal's cell, one of 0..19 (codes -101 to -120).
#pragma once

#include <cmath>

inline bool covariate(double d) { return d < -100.0; }

// covcode: the covariate that entry d names, -1 when d names none (or is no covariate code).
inline int covcode(double d) {
    if (!covariate(d)) return -1;
    double code = std::floor(-d - 101.0);
    return code >= 0.0 && code <= 19.0 ? static_cast<int>(code) : -1;
}
