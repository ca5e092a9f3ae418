// (being written)
#include "export.h"
void writecsv(const Runlog&, const std::string&, Report& rep) { runerror(rep, "--csv: not ready"); }
