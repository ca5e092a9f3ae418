// simlte: the simulation procedure. This system simulates nothing; the driver reads on.
#include "script.h"

void simlte(RunState&) {}
