// estmat: PROC ESTIMATE. For now it passes over its statements up to the next procedure statement.
#include "../script/script.h"
#include "estimate.h"

void estmat(RunState& st, int, FILE* F) {
    while (getcmd(st, F) && !sameword(word(st, 1), "PROC")) {
    }
}
