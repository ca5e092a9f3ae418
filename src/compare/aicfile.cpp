// The AIC file of saved models: one record a line, eight fields separated by one blank: the
// model's name, AIC, log-likelihood, ndfsav, nestsv, modgof, gofg and gofdf. Reals are written
// with 17 significant digits, so a value read back is the value written. A record that does not
// read as eight such fields (a number that is not finite, such as nan, inf or 1e999, does not
// count as one) stops the merge with a warning naming the file and the record, and the file is
// then not rewritten.
//
// Runs that save to one file at the same time take turns: aicread takes an exclusive flock on the
// file (creating it, empty, when it does not exist) and the AicFile holds it until it goes, after
// aicwrite. A lock is on an inode: once it is held, the name must still name that inode (a run
// before this one may have renamed a new file over it, or removed the empty one it created), else
// the file is opened again. flock, not fcntl: fcntl's locks belong to the process (they would not
// keep two threads of one process apart) and go when any descriptor of the file is closed.
//
// How the file is rewritten, and what a crash in the middle leaves:
// - Normally a new file is written beside the one the name resolves to (a symbolic link is
//   followed), under a unique name (file.tmp.XXXXXX), given the old one's owner, group and mode,
//   flushed to disk and renamed over it. A crash at any point leaves the old file whole; at worst
//   the temporary stays behind (every path the program takes removes it), and as its name is
//   unique it is never in a later run's way.
// - When a new file cannot be what the old one is (the old one has other hard links, or an owner
//   or group this run cannot give a new file, or the folder takes no new file), the new list is
//   written over the old one in place: room reserved first, so that a full disk stops it before
//   anything is written, then the text, cut to its length and flushed. A write that fails puts the
//   old text back. A crash in the middle can leave the beginning of the new list over the old one:
//   a run that reads it then finds a torn record, warns that it is malformed and leaves the file
//   alone, so the damage shows and nothing is built on it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "../core/textf.h"
#include "compare.h"

namespace {

bool realfield(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value);
}

bool intfield(const std::string& text, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

// One record; the name may be empty (NAME= with no value), since blanks alone separate fields.
bool parse(const std::string& line, modsave& rec) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        std::size_t blank = line.find(' ', from);
        fields.push_back(line.substr(from, blank - from));
        if (blank == std::string::npos) break;
        from = blank + 1;
    }
    if (fields.size() != 8) return false;
    rec.modnam = fields[0];
    double aic = 0.0;  // recomputed by PROC TEST from the current data; read only to check it
    return realfield(fields[1], aic) && realfield(fields[2], rec.xllval) && intfield(fields[3], rec.ndfsav) &&
           intfield(fields[4], rec.nestsv) && realfield(fields[5], rec.modgof) && realfield(fields[6], rec.gofg) &&
           intfield(fields[7], rec.gofdf);
}

// Files rec as the next model, adding a record to the table when it is full.
void append(Sink& sink, Saved& saved, int npar, const modsave& rec) {
    ++saved.modnum;
    while (saved.modnum >= static_cast<int>(saved.modsav.size())) {
        saved.modsav.push_back(modsave{});
        sink.tmem += modsave_bytes + 128 + 8 * (static_cast<long>(npar) + 1);
    }
    modsave& to = saved.modsav[saved.modnum];
    to.modnam = rec.modnam;
    to.xllval = rec.xllval;
    to.modgof = rec.modgof;
    to.gofg = rec.gofg;
    to.nestsv = rec.nestsv;
    to.ndfsav = rec.ndfsav;
    to.gofdf = rec.gofdf;
    to.fit.reset();
    to.nonfinite = false;
}

bool same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file name resolves to, through symbolic links.
bool resolve(const std::string& name, std::string& path) {
    char* real = ::realpath(name.c_str(), nullptr);
    if (!real) return false;
    path = real;
    std::free(real);
    return true;
}

// What opening and locking the file came to.
enum class Opened { locked, missing, unreadable, notregular, busy };

// Opens the file (creating it when it does not exist), locks it and reads it into file.old.
Opened lockfile(AicFile& file) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration<double>(file.wait);
    const char* name = file.name.c_str();
    for (;;) {
        struct stat st;
        if (::stat(name, &st) == 0 && !S_ISREG(st.st_mode))
            return S_ISDIR(st.st_mode) ? Opened::unreadable : Opened::notregular;
        bool created = false, readonly = false;
        int fd = ::open(name, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0 && errno == ENOENT) {
            // O_EXCL tells a file this run creates from one another run created meanwhile. It does
            // not follow a symbolic link: a link that names no file gets that file without it.
            struct stat link;
            const bool dangling = ::lstat(name, &link) == 0 && S_ISLNK(link.st_mode);
            fd = ::open(name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | (dangling ? 0 : O_EXCL), 0666);
            if (fd < 0 && errno == EEXIST && clock::now() < deadline) continue;
            if (fd < 0) return Opened::missing;
            created = true;
        } else if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
            fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            readonly = true;
        }
        if (fd < 0) {
            if (errno == ENOENT && clock::now() < deadline) continue;  // removed between the two opens
            return Opened::unreadable;
        }
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return Opened::unreadable;
        }
        if (!S_ISREG(st.st_mode)) {  // put in the name's place after the look above
            ::close(fd);
            return Opened::notregular;
        }
        // A file system without locks (some network ones) is used as before, unlocked.
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) break;
            if (clock::now() >= deadline) {
                ::close(fd);
                return Opened::busy;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        struct stat now;
        if (::stat(name, &now) != 0 || !same(now, st)) {
            ::close(fd);
            if (clock::now() >= deadline) return Opened::busy;
            continue;
        }
        file.fd = fd;
        file.created = created;
        file.canwrite = !readonly && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
        file.old.clear();
        char buffer[65536];
        for (;;) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                file.old.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0) {
                break;
            } else if (errno != EINTR) {
                file.canwrite = false;
                return Opened::unreadable;
            }
        }
        return Opened::locked;
    }
}

// Writes text at offset 0 of fd in full.
bool writeall(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t put = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Removes a temporary file when it goes, unless it was kept.
struct Temporary {
    std::string path;
    bool keep = false;
    ~Temporary() {
        if (!keep) ::unlink(path.c_str());
    }
};

enum class Put { done, failed, inplace };

// A new file beside path with the old one's owner, group and mode, renamed over it; inplace when
// a new file cannot be that.
Put replace(const std::string& path, const struct stat& old, const std::string& text) {
    if (old.st_nlink > 1) return Put::inplace;
    Temporary temp{path + ".tmp.XXXXXX"};
    int fd = ::mkostemp(temp.path.data(), O_CLOEXEC);
    if (fd < 0) {
        temp.keep = true;  // nothing was created
        return Put::inplace;
    }
    struct stat mine;
    const bool fits = ::fstat(fd, &mine) == 0 &&
                      ((mine.st_uid == old.st_uid && mine.st_gid == old.st_gid) ||
                       ::fchown(fd, old.st_uid, old.st_gid) == 0) &&
                      ::fchmod(fd, old.st_mode & 07777) == 0;
    if (!fits) {
        ::close(fd);
        return Put::inplace;
    }
    bool written = writeall(fd, text) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written) return Put::failed;
    if (::rename(temp.path.c_str(), path.c_str()) != 0) return Put::inplace;
    temp.keep = true;
    return Put::done;
}

enum class InPlace { done, restored, damaged };

// The new text over the old one, through the locked descriptor (so that hard links, owner and
// mode stay); the old text put back when that fails.
InPlace rewrite(const AicFile& file, const std::string& text) {
#ifdef FALLOC_FL_KEEP_SIZE
    if (!text.empty() && ::fallocate(file.fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(text.size())) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        return InPlace::restored;  // nothing was written
#endif
    if (writeall(file.fd, text) && ::ftruncate(file.fd, static_cast<off_t>(text.size())) == 0 &&
        ::fsync(file.fd) == 0)
        return InPlace::done;
    if (writeall(file.fd, file.old) && ::ftruncate(file.fd, static_cast<off_t>(file.old.size())) == 0 &&
        ::fsync(file.fd) == 0)
        return InPlace::restored;
    return InPlace::damaged;
}

}  // namespace

AicFile::~AicFile() {
    if (fd < 0) return;
    // The empty file made to hold the lock goes again when nothing was written to it.
    struct stat mine, now;
    std::string path;
    if (created && !written && ::fstat(fd, &mine) == 0 && mine.st_size == 0 && resolve(name, path) &&
        ::stat(path.c_str(), &now) == 0 && same(mine, now))
        ::unlink(path.c_str());
    ::close(fd);
}

bool aicread(Sink& sink, Saved& saved, int npar, AicFile& file) {
    switch (lockfile(file)) {
    case Opened::locked:
        break;
    case Opened::missing:
        file.warnings.push_back("old AIC file not found.");
        return true;
    case Opened::unreadable:
        file.warnings.push_back("can't read AIC file " + file.name + "; it is left as it was.");
        return false;
    case Opened::notregular:
        file.warnings.push_back("AIC file " + file.name + " is not a regular file (a device, a pipe or a socket); it is "
                     "neither read nor written.");
        return false;
    case Opened::busy:
        file.warnings.push_back("AIC file " + file.name + textf(" stayed locked by another run for %g seconds; ", file.wait) +
                         "it is neither read nor written.");
        return false;
    }
    if (file.created) {
        file.warnings.push_back("old AIC file not found.");
        return true;
    }
    const int own = saved.modnum;
    const std::string& text = file.old;
    int record = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        ++record;
        modsave rec;
        if (!parse(line, rec)) {
            file.warnings.push_back("AIC file " + file.name + ": record " + std::to_string(record) +
                             " is malformed; the records before it are merged and the file is left as it was.");
            return false;
        }
        bool known = false;
        for (int j = 1; j <= own && !known; ++j) known = saved.modsav[j].modnam == rec.modnam;
        if (!known) append(sink, saved, npar, rec);
    }
    return true;
}

void aicwrite(const Saved& saved, AicFile& file, const std::vector<std::array<double, 5>>& aic) {
    const std::string failed = "writing AIC file " + file.name + " failed; it is left as it was.";
    // Every model needs its criteria; anything less would drop records from the file.
    if (saved.modnum >= static_cast<int>(aic.size()) || saved.modnum >= static_cast<int>(saved.modsav.size())) {
        file.warnings.push_back(failed);
        return;
    }
    if (file.fd < 0 || !file.canwrite) {
        file.warnings.push_back("can't open old AIC file for output.");
        return;
    }
    std::string text;
    for (int i = 1; i <= saved.modnum; ++i) {
        const modsave& rec = saved.modsav[i];
        // A number that is not finite would make the file malformed for every later run.
        for (double v : {aic[i][1], rec.xllval, rec.modgof, rec.gofg})
            if (!std::isfinite(v)) {
                file.warnings.push_back(failed);
                return;
            }
        text += textf("%s %.17g %.17g %d %d %.17g %.17g %d\n", rec.modnam.c_str(), aic[i][1], rec.xllval, rec.ndfsav,
                      rec.nestsv, rec.modgof, rec.gofg, rec.gofdf);
    }
    std::string path;
    struct stat old, now;
    if (!resolve(file.name, path) || ::fstat(file.fd, &old) != 0 || ::stat(path.c_str(), &now) != 0 ||
        !same(old, now)) {
        file.warnings.push_back("can't replace AIC file " + file.name + "; it is left as it was.");
        return;
    }
    switch (replace(path, old, text)) {
    case Put::done:
        file.written = true;
        return;
    case Put::failed:
        file.warnings.push_back(failed);
        return;
    case Put::inplace:
        break;
    }
    switch (rewrite(file, text)) {
    case InPlace::done:
        file.written = true;
        break;
    case InPlace::restored:
        file.warnings.push_back(failed);
        break;
    case InPlace::damaged:
        file.written = true;
        file.warnings.push_back("writing AIC file " + file.name + " failed part way and its old records could not be put "
                     "back; check it before the next run saves to it.");
        break;
    }
}

bool aicread(Sink& sink, Saved& saved, int npar, const std::string& name, std::vector<std::string>& warnings) {
    AicFile file(name);
    const bool whole = aicread(sink, saved, npar, file);
    warnings = file.warnings;
    return whole;
}

void aicwrite(const Saved& saved, const std::string& name, const std::vector<std::array<double, 5>>& aic,
              std::vector<std::string>& warnings) {
    AicFile file(name);
    if (lockfile(file) != Opened::locked)
        file.warnings.push_back("can't open old AIC file for output.");
    else
        aicwrite(saved, file, aic);
    warnings = file.warnings;
}
