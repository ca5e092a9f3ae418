// runwarn and scriptwarn, the warnings of a run; writefault, the message of a fault that ends it;
// reportwritten and reportfailure: the check that the report really reached its file; the console
// lines of a computation.
#include "report.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

std::string located(const Report& rep, const std::string& text) {
    return rep.where.empty() ? text : rep.where + ": " + text;
}

void put(FILE* f, const std::string& text) {
    if (f) std::fwrite(text.data(), 1, text.size(), f);
}

}  // namespace

// With the current defaults the console shows messages and the counts of long steps only: no trace,
// no memory lines, and the counts only on a terminal or when asked for (--progress).
void Report::trace(const std::string& text) {
    if (defaults == Defaults::classic) put(out, text);
}
void Report::information(const std::string& text) {
    if (defaults == Defaults::classic) put(info, text);
}
void Report::progress(const std::string& text) {
    if (defaults == Defaults::classic) put(info, text);
}

// On a terminal the count is one line written over in place and blanked when the step ends. Into a
// file or a pipe (--progress) a line at each quarter of a step whose end is known, and no line for
// an open count, so that a log holds at most four lines a step.
void Report::count(const std::string& what, long done, long total) {
    if (defaults == Defaults::classic || !progressbar || !info) return;
    if (terminal) {
        std::string line = what + " " + std::to_string(done) + (total > 0 ? "/" + std::to_string(total) : "");
        const int width = static_cast<int>(line.size());
        if (width < counting) line += std::string(static_cast<std::size_t>(counting - width), ' ');
        put(info, "\r" + line);
        std::fflush(info);
        counting = std::max(counting, width);
    } else if (total > 0 && done > 0 && 4 * done / total > 4 * (done - 1) / total) {
        put(info, what + " " + std::to_string(done) + "/" + std::to_string(total) + "\n");
    }
}
void Report::counted() {
    if (counting == 0 || !info) return;
    put(info, "\r" + std::string(static_cast<std::size_t>(counting), ' ') + "\r");
    std::fflush(info);
    counting = 0;
}
void Report::warning(const std::string& text) {
    counted();  // a warning in the midst of a step starts on a line of its own
    put(out, text);
}

void runwarn(Report& rep, const std::string& text) {
    if (rep.G) std::fprintf(rep.G, " *** WARNING: %s\n", text.c_str());
    rep.warned.push_back(text);
}

void scriptwarn(Report& rep, const std::string& text) {
    const std::string message = located(rep, text);
    runwarn(rep, message);
    if (rep.err) std::fprintf(rep.err, " *** WARNING: %s\n", message.c_str());
}

void writefault(Report& rep, const FatalError& fault) {
    if (!fault.warning.empty() && rep.G) runwarn(rep, fault.warning);
    std::string text;
    const char* form;
    if (fault.internal) {
        text = fault.what() + (rep.where.empty() ? "" : " (at " + rep.where + ")");
        form = "\n *** INTERNAL ERROR %s\n";
    } else {
        text = located(rep, fault.what());
        form = "\n *** ERROR: %s\n";
    }
    for (FILE* f : {rep.G, rep.err}) {
        if (!f) continue;
        std::fprintf(f, form, text.c_str());
        std::fflush(f);
    }
}

bool reportwritten(Report& rep) {
    if (!rep.G) return true;
    errno = 0;
    bool flushed = std::fflush(rep.G) == 0;
    return flushed && !std::ferror(rep.G);
}

void reportfailure(Report& rep, int errnum) {
    const char* reason = errnum ? std::strerror(errnum) : "write error";
    std::fprintf(rep.err, "\n *** ERROR: writing output file (%s): %s\n", rep.name.c_str(), reason);
    std::fflush(rep.err);
}
