// fuzz_script: libFuzzer target over the whole program. Every input is run as a script through
// runtext, the program's own in-process entry, and must end with exit status 0 or 1; a crash, a
// sanitizer report, an uncaught exception, a leak or a run over the time limit is a finding.
// The program may create files that a script names (the AIC file of PROC TEST): while a script
// runs, every file name is confined to a scratch folder of the target's own (confine.cpp).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "confine.h"
#include "driver/driver.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    confineinit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string script(reinterpret_cast<const char*>(data), size);
    confined = true;
    const textrun run = runtext(script);
    confined = false;
    if (run.status != 0 && run.status != 1) {
        std::fprintf(stderr, "fuzz_script: exit status %d\n", run.status);
        std::abort();
    }
    return 0;
}
