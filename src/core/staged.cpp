#include "staged.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "openwrite.h"

namespace fs = std::filesystem;

namespace {

// The mode a new file or folder gets from the process's umask.
mode_t fresh(mode_t full) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return full & ~mask;
}

// The temporary's template beside target: target.tmp.XXXXXX, or a short name in its folder when
// target's own name leaves no room for the suffix.
std::string pattern(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.size() > 200) return folder + "brantolex.tmp.XXXXXX";
    return target + ".tmp.XXXXXX";
}

// The place of a folder: absolute, links resolved, without a trailing slash.
std::string folderplace(const std::string& dir) {
    std::error_code ec;
    fs::path place = fs::weakly_canonical(fs::absolute(dir, ec), ec);
    if (ec) return dir;
    std::string text = place.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

std::string resolved(const std::string& path) {
    struct stat link;
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string text = real;
    std::free(real);
    return text;
}

Staged::~Staged() {
    for (const Item& item : items) {
        if (item.temp.empty()) continue;
        std::error_code ec;
        if (item.folder)
            fs::remove_all(item.temp, ec);
        else
            ::unlink(item.temp.c_str());
    }
}

FILE* Staged::file(const std::string& path) {
    const std::string target = resolved(path);
    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    if (exists && !S_ISREG(old.st_mode)) {
        FILE* f = openwrite(path);
        if (f) items.push_back({"", target, path, false});
        return f;
    }
    std::string temp = pattern(target);
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    items.push_back({temp, target, path, false});
    ::fchmod(fd, exists ? (old.st_mode & 07777) : fresh(0666));
    FILE* f = ::fdopen(fd, "w");
    if (!f) {
        const int errnum = errno;
        ::close(fd);
        errno = errnum;
    }
    return f;
}

std::string Staged::folder(const std::string& dir) {
    const std::string target = folderplace(dir);
    if (target == "/") {
        errno = EBUSY;
        return "";
    }
    std::string temp = pattern(target);
    if (!::mkdtemp(temp.data())) return "";
    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0 && S_ISDIR(old.st_mode);
    ::chmod(temp.c_str(), exists ? (old.st_mode & 07777) : fresh(0777));
    items.push_back({temp, target, dir, true});
    return temp;
}

bool Staged::commit(std::string& path, int& errnum) {
    for (Item& item : items) {
        if (item.temp.empty()) continue;
        path = item.path;
        if (!item.folder) {
            if (::rename(item.temp.c_str(), item.target.c_str()) != 0) {
                errnum = errno;
                return false;
            }
            item.temp.clear();
            continue;
        }
        // A new folder takes the name at once; an existing one is exchanged with the new one, and
        // the old contents, now under the temporary's name, go.
        if (::rename(item.temp.c_str(), item.target.c_str()) == 0) {
            item.temp.clear();
            continue;
        }
        if (errno != EEXIST && errno != ENOTEMPTY) {
            errnum = errno;
            return false;
        }
        if (::renameat2(AT_FDCWD, item.temp.c_str(), AT_FDCWD, item.target.c_str(), RENAME_EXCHANGE) != 0) {
            if (errno != EINVAL && errno != ENOSYS) {
                errnum = errno;
                return false;
            }
            // A file system that cannot exchange: the old folder moved aside, then the new one in.
            // A reader in between finds no folder, never a mix.
            std::string aside = pattern(item.target);
            if (!::mkdtemp(aside.data()) || ::rename(item.target.c_str(), aside.c_str()) != 0) {
                errnum = errno;
                ::rmdir(aside.c_str());
                return false;
            }
            if (::rename(item.temp.c_str(), item.target.c_str()) != 0) {
                errnum = errno;
                ::rename(aside.c_str(), item.target.c_str());
                return false;
            }
            item.temp = aside;
        }
        std::error_code ec;
        fs::remove_all(item.temp, ec);
        item.temp.clear();
    }
    return true;
}
