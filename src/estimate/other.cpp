// dabs and dmax: the absolute value and the larger of two values as the numerical routines use
// them. Both are plain comparisons, so a zero gives -0 from dabs and a tie or a NaN operand gives
// the second argument of dmax.
#include "minimiser.h"

double dabs(double x) { return x > 0.0 ? x : -x; }

double dmax(double x, double y) { return x > y ? x : y; }
