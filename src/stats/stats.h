// Distribution functions: chi-square, standard normal and log-gamma. Pure functions: no state,
// no output.
#pragma once

// cdtr: P(X <= chisq) for X chi-square with idf degrees of freedom. ier: 0 when fine, -1 for a
// negative argument (result -1e25), 1 for a computed probability outside [0, 1] (result 1e25).
double cdtr(double chisq, int idf, int& ier);

// ndtr: the standard normal distribution function, lower tail (about 7 correct digits).
double ndtr(double x);

// dlgama: ln Gamma(arg), for arg clamped to [1e-35, 1e30]; ln(n!) is dlgama(n + 1).
double dlgama(double arg);
