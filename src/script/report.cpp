// runerror and runwarn: the only ways a routine reports a fatal error or a warning.
#include "script.h"

void runerror(RunState& st, const std::string& text) {
    if (st.G) {
        std::fprintf(st.G, "\n *** ERROR: %s\n", text.c_str());
        std::fflush(st.G);
    }
    std::fprintf(st.err, "\n *** ERROR: %s\n", text.c_str());
    std::fflush(st.err);
    throw FatalError(text);
}

void runwarn(RunState& st, const std::string& text) {
    std::fprintf(st.G, " *** WARNING: %s\n", text.c_str());
}
