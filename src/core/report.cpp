// runerror, runwarn and internalerror: the only ways a routine reports a fatal error or a warning;
// reportwritten and reportfailure: the check that the report really reached its file.
#include "report.h"

#include <cerrno>
#include <cstring>

namespace {

// With where empty the text comes back bare; otherwise "study.inp:12" and "bad value" give
// "study.inp:12: bad value".
std::string located(const Report& rep, const std::string& text) {
    return rep.where.empty() ? text : rep.where + ": " + text;
}

}  // namespace

// The message is built once, so the report, the error stream and the exception carry the same
// text; both streams are flushed before the throw.
void runerror(Report& rep, const std::string& text) {
    const std::string message = located(rep, text);
    if (rep.G) {
        std::fprintf(rep.G, "\n *** ERROR: %s\n", message.c_str());
        std::fflush(rep.G);
    }
    if (rep.err) {
        std::fprintf(rep.err, "\n *** ERROR: %s\n", message.c_str());
        std::fflush(rep.err);
    }
    throw FatalError(message);
}

// No place is added here: scriptwarn passes text that already has it, so warned keeps the located
// form.
void runwarn(Report& rep, const std::string& text) {
    if (rep.G) std::fprintf(rep.G, " *** WARNING: %s\n", text.c_str());
    rep.warned.push_back(text);
}

void scriptwarn(Report& rep, const std::string& text) {
    const std::string message = located(rep, text);
    runwarn(rep, message);
    if (rep.err) std::fprintf(rep.err, " *** WARNING: %s\n", message.c_str());
}

// Unlike in located, the place goes last, in brackets, and is left out when where is empty.
void internalerror(Report& rep, const char* routine, const std::string& what) {
    std::string text = std::string("in ") + routine + ": " + what + (rep.where.empty() ? "" : " (at " + rep.where + ")");
    if (rep.G) {
        std::fprintf(rep.G, "\n *** INTERNAL ERROR %s\n", text.c_str());
        std::fflush(rep.G);
    }
    if (rep.err) {
        std::fprintf(rep.err, "\n *** INTERNAL ERROR %s\n", text.c_str());
        std::fflush(rep.err);
    }
    throw InternalError(text);
}

bool reportwritten(Report& rep) {
    if (!rep.G) return true;
    // Cleared so that a nonzero errno after a failed flush does not stem from an earlier call.
    errno = 0;
    bool flushed = std::fflush(rep.G) == 0;
    // The stream's error flag stays set, so a write that failed earlier counts even when this last
    // flush succeeds.
    return flushed && !std::ferror(rep.G);
}

void reportfailure(Report& rep, int errnum) {
    // An errnum of 0 means no system reason is known, so a general phrase stands in.
    const char* reason = errnum ? std::strerror(errnum) : "write error";
    std::fprintf(rep.err, "\n *** ERROR: writing output file (%s): %s\n", rep.name.c_str(), reason);
    std::fflush(rep.err);
}
