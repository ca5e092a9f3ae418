// openwrite: a file opened for writing as fopen(path, "w") opens it, except that a FIFO nothing
// reads is refused at once (errno ENXIO) instead of waiting for a reader for ever. Null, with
// errno set, on failure. whyfailed: the system's reason, in words for that case.
#pragma once

#include <cstdio>
#include <string>

FILE* openwrite(const std::string& path);
std::string whyfailed(int errnum);
