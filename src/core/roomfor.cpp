// roomfor: the bound on a size read from the script, checked before the table it sizes is created.
// A size above the bound ends the run with the allocation message of that table, which is what the
// allocation itself would have come to on a machine that cannot hold it.
#include <cstdio>

#include "limits.h"

void roomfor(const std::string& table, double needed, double most, const char* unit) {
    if (needed <= most) return;
    char text[240];
    std::snprintf(text, sizeof text, "%s would need %.0f %s; a run takes at most %.0f", table.c_str(), needed, unit,
                  most);
    throw FatalError("allocating memory for " + table, text);
}
