// The exports' files put into place: text staged as a file, the staged set committed, and the
// check that a CSV folder holds nothing but its tables (what replacing it as a set would lose).
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "../core/openwrite.h"
#include "export.h"

namespace fs = std::filesystem;

// With a caller's set the file only joins it, and the caller must commit; with a null staged the
// text goes into a set of its own, committed before returning.
void stagetext(const std::string& path, const std::string& text, const std::string& what,
               Staged* staged) {
    Staged own;
    Staged& into = staged ? *staged : own;
    // Cleared so that a reason left by an earlier call is not reported for this file.
    errno = 0;
    FILE* f = into.file(path);
    if (!f) runerror("writing " + what + " (" + path + "): " + whyfailed(errno));
    std::fwrite(text.data(), 1, text.size(), f);
    bool failed = std::ferror(f) != 0;
    // Saved before fclose, which can change errno. Buffered text may reach the disk only at
    // fclose, so its result counts as a write failure too, but an earlier error keeps its own
    // reason.
    int errnum = errno;
    if (std::fclose(f) != 0 && !failed) {
        failed = true;
        errnum = errno;
    }
    if (failed) runerror("writing " + what + " (" + path + "): " + (errnum ? std::strerror(errnum) : "write error"));
    if (!staged) commit(own);
}

void commit(Staged& staged) {
    std::string path;
    int errnum = 0;
    if (!staged.commit(path, errnum)) runerror("putting " + path + " into place: " + std::strerror(errnum));
}

// True when dir does not exist or holds only tables, an empty folder included; otherwise why gets
// the reason.
bool csvfolder(const std::string& dir, std::string& why) {
    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    if (!fs::exists(status)) return true;
    if (!fs::is_directory(status)) {
        why = "creating CSV folder (" + dir + "): " + std::strerror(ENOTDIR);
        return false;
    }
    for (fs::directory_iterator entry(dir, ec), end; !ec && entry != end; entry.increment(ec)) {
        const std::string name = entry->path().filename().string();
        bool table = false;
        for (const char* t : csvtables) table |= name == t;
        // The name alone is not enough: a subfolder named like a table is refused too.
        if (!table || !entry->is_regular_file(ec)) {
            std::string tables;
            for (const char* t : csvtables) tables += (tables.empty() ? "" : ", ") + std::string(t);
            why = "CSV folder (" + dir + ") holds " + name + ", which is not one of its tables (" + tables +
                  "): the tables replace "
                  "the folder's contents as a set; give the tables a folder of their own";
            return false;
        }
    }
    // A failed open or increment also ends the loop, so without this test an unreadable folder
    // would pass as empty.
    if (ec) {
        why = "CSV folder (" + dir + "): " + ec.message();
        return false;
    }
    return true;
}
