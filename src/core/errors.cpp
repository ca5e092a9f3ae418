// runerror and internalerror: the faults, thrown for the front end to write.
#include "errors.h"

void runerror(const std::string& text) { throw FatalError(text); }

void internalerror(const char* routine, const std::string& what) {
    throw InternalError(std::string("in ") + routine + ": " + what);
}
