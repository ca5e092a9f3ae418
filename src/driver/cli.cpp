// brantolex infile [outfile]: the command line. Takes the script and report names (each may carry
// its "I=" or "L=" prefix), opens both, and runs the script. A report that cannot be created, a
// script that cannot be opened or a report path that is the script itself ends the run before
// anything is written.
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "driver.h"

namespace {

// The file name of an argument, less its prefix ("I=" or "L=", either case) when it has one.
std::string argname(const char* arg, char letter) {
    std::string text(arg);
    if (text.size() >= 2 && std::toupper(static_cast<unsigned char>(text[0])) == letter && text[1] == '=')
        return text.substr(2);
    return text;
}

// Opens the script and the report named on the command line. False, with the message written,
// when the run cannot start.
bool openfiles(RunState& st, int argc, char** argv) {
    Report& rep = st.rep;
    if (argc < 2) {
        std::fprintf(rep.err, "\n usage: brantolex infile outfile\n");
        return false;
    }
    std::string infile = argname(argv[1], 'I');
    std::error_code ec;
    st.rd.F = std::filesystem::is_directory(infile, ec) ? nullptr : std::fopen(infile.c_str(), "r");
    if (!st.rd.F) {
        std::fprintf(rep.err, "\n *** ERROR: input file (%s) not found\n", infile.c_str());
        return false;
    }
    std::string outfile = argc > 2 ? argname(argv[2], 'L') : "brantolex.out";
    // Creating the report would truncate the script before it is read.
    if (std::filesystem::equivalent(infile, outfile, ec)) {
        std::fprintf(rep.err, "\n *** ERROR: output file is the input file\n");
        return false;
    }
    rep.G = std::fopen(outfile.c_str(), "w");
    if (!rep.G) {
        std::fprintf(rep.err, "\n *** ERROR: opening output file\n");
        return false;
    }
    rep.name = outfile;
    std::fprintf(rep.err, " *** INFO: infile=%s outfile=%s\n", infile.c_str(), outfile.c_str());
    return true;
}

}  // namespace

int brantolex(int argc, char** argv, FILE* out, FILE* err) {
    RunState st;
    st.rep.out = out;
    st.rep.err = err;
    int status = guarded(st.rep, [&] {
        startup(st);
        return openfiles(st, argc, argv) ? run(st) : 1;
    });
    if (st.rd.F) std::fclose(st.rd.F);
    if (st.rep.G) {
        // A report that did not reach its file is a failed run, whatever the run said before.
        bool written = reportwritten(st.rep);
        int errnum = errno;
        if (std::fclose(st.rep.G) != 0 && written) {
            written = false;
            errnum = errno;
        }
        st.rep.G = nullptr;
        if (!written && status == 0) {
            reportfailure(st.rep, errnum);
            status = 1;
        }
    }
    std::fflush(out);
    std::fflush(err);
    return status;
}
