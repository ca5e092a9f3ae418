// brantolex infile outfile: fits two-sex capture-recapture models from a script.
#include <cstdio>

#include "driver.h"

int main(int argc, char** argv) { return brantolex(argc, argv, stdout, stderr); }
