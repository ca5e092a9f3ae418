/*
 * Opens the descriptor itself so that O_NONBLOCK governs the open alone, then wraps it in a
 * stream, which from then on owns the descriptor.
 */
#include "openwrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FILE* openwrite(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) return nullptr;
    // Writes wait as usual once the file is open.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* f = ::fdopen(fd, "w");
    if (!f) {
        // close may overwrite errno, from which the caller learns why fdopen failed.
        const int errnum = errno;
        ::close(fd);
        errno = errnum;
    }
    return f;
}

std::string whyfailed(int errnum) {
    if (errnum == ENXIO) return "a pipe (FIFO) that no program reads";
    return std::strerror(errnum);
}
