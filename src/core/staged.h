// Staged: outputs written to temporaries beside their places and put into place together, at the
// end: a file by one rename over its name, a folder by exchanging it with its new version in one
// call (renameat2 RENAME_EXCHANGE), so that a reader sees the old file or folder or the new one,
// whole, and never a mix. A run killed before the commit leaves every output as it was, with at
// worst a temporary beside it (name.tmp.XXXXXX, a unique name that no later run meets); whatever
// is not committed is removed when the Staged goes.
//
// A file whose name is a FIFO, a device or a socket (/dev/stdout, a pipe a reader waits on) is
// written there at once: there is nothing to replace. A name that is a symbolic link is followed:
// the file it names is replaced and the link stays. Two runs that commit one folder at the same
// time each exchange a whole folder, so the folder ends as one of theirs, whole.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class Staged {
public:
    Staged() = default;
    Staged(const Staged&) = delete;
    Staged& operator=(const Staged&) = delete;
    ~Staged();

    // file: a new file that commit puts at path, open for writing (openwrite's FIFO rule holds);
    // null, with errno set, when it cannot be created. The caller writes and closes it.
    FILE* file(const std::string& path);
    // folder: a new, empty folder beside dir that commit puts in dir's place; its name, or empty
    // with errno set. dir's own folder must exist.
    std::string folder(const std::string& dir);
    // commit: everything staged put into place, in the order staged. False, with the path that
    // failed and the system's reason, at the first failure: what came before it is in place, it
    // and what follows are removed.
    bool commit(std::string& path, int& errnum);

private:
    struct Item {
        std::string temp;    // the temporary; empty when written in place
        std::string target;  // where it goes (links resolved)
        std::string path;    // the name as given, for messages
        bool folder = false;
    };
    std::vector<Item> items;
};

// resolved: path with a symbolic link at its end followed (to the file it names, made absolute);
// path itself when it is no link or names nothing.
std::string resolved(const std::string& path);
