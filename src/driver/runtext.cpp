// runtext: the whole program on a script given as text, with scratch streams for the report and
// the console, as the command line would run it.
#include "driver.h"

namespace {

// All that was written to a scratch stream.
std::string contents(FILE* f) {
    std::string text;
    if (!f) return text;
    std::fflush(f);
    std::rewind(f);
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    return text;
}

}  // namespace

textrun runtext(const std::string& script, const std::string& name, int threads) {
    textrun result;
    FILE* F = std::tmpfile();
    FILE* files[3] = {std::tmpfile(), std::tmpfile(), std::tmpfile()};  // report, output, errors
    if (F && files[0] && files[1] && files[2] && std::fwrite(script.data(), 1, script.size(), F) == script.size()) {
        std::rewind(F);
        RunState st;
        st.rd.F = F;
        st.rd.name = name;
        st.rep.G = files[0];
        st.rep.name = "(report)";
        st.rep.out = files[1];
        st.rep.err = st.rep.info = files[2];
        result.status = guarded(st.rep, [&] {
            startup(st);
            if (threads > 0) st.rep.threads = threads;
            st.rep.inputbytes = static_cast<double>(script.size());
            std::fprintf(st.rep.info, " *** INFO: infile=%s outfile=%s\n", "(text)", "(report)");
            return run(st);
        });
        result.report = contents(files[0]);
        result.out = contents(files[1]);
        result.err = contents(files[2]);
    } else {
        result.err = "\n *** ERROR: opening output file\n";
    }
    if (F) std::fclose(F);
    for (FILE* f : files)
        if (f) std::fclose(f);
    return result;
}
