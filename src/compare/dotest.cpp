// dotest: PROC TEST. For now it passes over its statements up to the next procedure statement.
#include "../script/script.h"
#include "compare.h"

void dotest(RunState& st, FILE* F) {
    while (getcmd(st, F) && !sameword(word(st, 1), "PROC")) {
    }
}
