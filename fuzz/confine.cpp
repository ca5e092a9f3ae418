// The confinement the fuzz targets share: while a run is confined, every file name the program
// passes to the wrapped calls (fopen, open, stat, lstat, realpath, rename, remove, unlink) must be
// a plain name, taken inside a scratch folder of the target's own, or a path inside that folder
// (what realpath gives for a plain name); any other name is refused as if the file could not be
// opened, so no input can touch another file. /dev/null stays open to the program (--quiet, the
// merge's quiet tables). With relative names allowed (the command-line target, which runs with
// the scratch folder as the current folder), a relative name without a ".." part is let through
// too. libFuzzer's own files (a finding written while the program runs) keep their names.
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "confine.h"

bool confined = false;
bool relativenames = false;
char folder[] = "/tmp/brantolex-fuzz-XXXXXX";

namespace {

std::string artifacts = "./";  // libFuzzer's -artifact_prefix

// A finding that libFuzzer writes: the artifact prefix, then a kind and the input's hash.
bool finding(const char* name) {
    std::string text(name);
    if (text.compare(0, artifacts.size(), artifacts) != 0) return false;
    std::string rest = text.substr(artifacts.size());
    if (rest.find('/') != std::string::npos) return false;
    for (const char* kind : {"crash-", "leak-", "timeout-", "oom-", "slow-unit-"})
        if (rest.compare(0, std::strlen(kind), kind) == 0) return true;
    return false;
}

// A path inside the scratch folder.
bool inside(const char* name) {
    const std::size_t n = std::strlen(folder);
    return std::strncmp(name, folder, n) == 0 && name[n] == '/';
}

// A relative name that cannot climb out of the current folder.
bool relative(const char* name) {
    if (!relativenames || name[0] == '/') return false;
    const std::string text = std::string("/") + name + "/";
    return text.find("/../") == std::string::npos;
}

bool refused(const char* name) {
    return confined && (name == nullptr || (std::strchr(name, '/') != nullptr && !finding(name) && !inside(name) &&
                                            !relative(name) && std::strcmp(name, "/dev/null") != 0));
}

// The file a name stands for: a plain name lies inside the scratch folder while a run is confined.
std::string placed(const char* name) {
    if (!confined || std::strchr(name, '/') != nullptr) return name;
    return std::string(folder) + "/" + name;
}

}  // namespace

void confineinit(int* argc, char*** argv) {
    static const char option[] = "-artifact_prefix=";
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], option, sizeof option - 1) == 0) artifacts = (*argv)[i] + sizeof option - 1;
    if (!mkdtemp(folder)) {
        std::perror("fuzz: scratch folder");
        std::abort();
    }
}

extern "C" {
FILE* __real_fopen(const char* name, const char* mode);
int __real_rename(const char* from, const char* to);
int __real_remove(const char* name);
int __real_open(const char* name, int flags, ...);
int __real_stat(const char* name, struct stat* st);
int __real_lstat(const char* name, struct stat* st);
char* __real_realpath(const char* name, char* resolved);
int __real_unlink(const char* name);
}

extern "C" FILE* __wrap_fopen(const char* name, const char* mode) {
    if (refused(name)) {
        errno = EACCES;
        return nullptr;
    }
    return __real_fopen(placed(name).c_str(), mode);
}

extern "C" int __wrap_rename(const char* from, const char* to) {
    if (refused(from) || refused(to)) {
        errno = EACCES;
        return -1;
    }
    return __real_rename(placed(from).c_str(), placed(to).c_str());
}

extern "C" int __wrap_remove(const char* name) {
    if (refused(name)) {
        errno = EACCES;
        return -1;
    }
    return __real_remove(placed(name).c_str());
}

extern "C" int __wrap_open(const char* name, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    if (refused(name)) {
        errno = EACCES;
        return -1;
    }
    return __real_open(placed(name).c_str(), flags, mode);
}

extern "C" int __wrap_stat(const char* name, struct stat* st) {
    if (refused(name)) {
        errno = EACCES;
        return -1;
    }
    return __real_stat(placed(name).c_str(), st);
}

extern "C" int __wrap_lstat(const char* name, struct stat* st) {
    if (refused(name)) {
        errno = EACCES;
        return -1;
    }
    return __real_lstat(placed(name).c_str(), st);
}

extern "C" char* __wrap_realpath(const char* name, char* resolved) {
    if (refused(name)) {
        errno = EACCES;
        return nullptr;
    }
    return __real_realpath(placed(name).c_str(), resolved);
}

extern "C" int __wrap_unlink(const char* name) {
    if (refused(name)) {
        errno = EACCES;
        return -1;
    }
    return __real_unlink(placed(name).c_str());
}

