// (being written)
#include "export.h"
void writeplots(const Runlog&, const std::string&, Report& rep) { runerror(rep, "--plots: not ready"); }
