// (being written)
#include "export.h"
void writejson(const Runlog&, const RunInfo&, const std::string&, Report& rep) { runerror(rep, "--json: not ready"); }
