// varcov: the variance step of a fit. Not built yet: it does nothing.
#include "variance.h"

void varcov(RunState&, std::vector<double>&, std::vector<double>&, std::vector<double>&, int) {}
