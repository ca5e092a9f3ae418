// textf: a message of any length, formatted as printf formats it.
#pragma once

#include <string>

[[gnu::format(printf, 1, 2)]] std::string textf(const char* fmt, ...);
