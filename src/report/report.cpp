// runwarn and scriptwarn, the warnings of a run; writefault, the message of a fault that ends it;
// reportwritten and reportfailure: the check that the report really reached its file; the console
// lines of a computation.
#include "report.h"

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

// With the current defaults the console shows messages and progress only: no trace, no memory lines,
// and progress only on a terminal or when asked for (--progress).
void Report::trace(const std::string& text) {
    if (defaults == Defaults::classic) put(out, text);
}
void Report::information(const std::string& text) {
    if (defaults == Defaults::classic) put(info, text);
}
void Report::progress(const std::string& text) {
    if (defaults == Defaults::classic || progressbar) put(info, text);
}
void Report::warning(const std::string& text) { put(out, text); }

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
