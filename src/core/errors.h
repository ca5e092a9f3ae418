// runerror and internalerror: the two ways out of a routine that meets a fault, runerror for what a
// script, a data file or a caller's model can cause, internalerror for states no input can reach.
// Both only throw (brantolex/errors.h); the front end writes the fault.
#pragma once

#include <string>

#include "brantolex/errors.h"

[[noreturn]] void runerror(const std::string& text);
[[noreturn]] void internalerror(const char* routine, const std::string& what);
