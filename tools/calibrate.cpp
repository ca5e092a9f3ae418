// calibrate: simulates studies from known values, fits the true model to each with both kinds of
// standard errors, the bootstrap and multiple starts, and prints how often the intervals cover the
// truth and the tests reject it. The tables go to standard output and are the same for the same
// options; the progress and the time taken go to the error stream. A bad option prints the reason
// and the usage and exits with status 2. --json FILE also writes every study's outcome and the
// figures as a JSON document; --shard K/N (with --json) runs only part K of N of the studies, and
// calibrate merge --json OUT PART.json ... joins the parts into the document and the tables of the
// whole run (a part, a file or a merge that fails: status 1).
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calibrationjson.h"
#include "driver/driver.h"

namespace {

// Printed from two places: --help sends it to standard output with status 0, and fail() sends it
// to the error stream after the reason. The defaults quoted in it are plain text, not taken from
// CalibrationPlan, so a default changed there has to be changed here by hand.
const char usage[] =
    "usage: calibrate [options]\n"
    "Simulates studies with the study generator (true values constant over time: survival 0.75\n"
    "males, 0.65 females; capture 0.60, 0.50; 0.45 males among the animals first caught; sexing\n"
    "0.70, 0.50), fits the true model MODEL PHI(sex) P(sex) PI(.) DLTA(sex) to each twice (default\n"
    "standard errors; VARCOV=OBS with BOOTSTRAP and STARTS) and prints coverage and rejection rates.\n"
    "\n"
    "  --studies S     studies simulated (default 200)\n"
    "  --seed N        seed of the studies (default 1)\n"
    "  --occasions T   capture occasions (default 6)\n"
    "  --releases R    animals first caught on each occasion (default 200)\n"
    "  --delta D       sexing probability of both sexes, in (0, 1]; 1 fits DLTA(=1) (default 0.70\n"
    "                  males, 0.50 females)\n"
    "  --delta-male D, --delta-female D   the sexing probability of one sex\n"
    "  --record R      CAPTURE: the studies as history lines, a letter per capture (default);\n"
    "                  ANIMAL: each study a CSV file of 0/1 histories and the sex once per animal\n"
    "                  (sexed at any capture, or never), read with DATA= and no option;\n"
    "                  ANIMAL-AS-CAPTURE: the same files read with SEXRECORD=CAPTURE (the wrong reading)\n"
    "  --folder DIR    with ANIMAL: write the per-animal files into DIR (an existing folder) and keep\n"
    "                  them (default: a temporary folder, removed at the end)\n"
    "  --bootstrap B   bootstrap replicates of the second fit (default 100; 0: none)\n"
    "  --starts K      random starts of the second fit (default 5; 0: none)\n"
    "  --maxfn N       MAXFN of the fits (default 2000)\n"
    "  --gradient G    EXACT or DIFF: the GRADIENT= of both fits (default DIFF)\n"
    "  --threads N     studies run side by side (default 1)\n"
    "  --json FILE     also write every study's outcome and the figures as a JSON document\n"
    "  --shard K/N     run part K of N of the studies (study k, from 0, when k mod N = K - 1) and\n"
    "                  write them with --json, for a job array; calibrate merge joins the parts\n"
    "  -q              no progress on the error stream\n"
    "  --help          this text\n"
    "\n"
    "usage: calibrate merge --json OUT.json PART.json ...\n"
    "Joins the documents of the N parts of a sharded calibration into the whole run's document and\n"
    "prints its tables.\n";

// Ends the program for a mistake on the command line, with status 2. Being noreturn, it lets the
// parsers below use their value straight after the check. Failures of files and merges don't come
// here: they print their own line without the usage and return 1.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "calibrate: %s\n\n%s", why.c_str(), usage);
    std::exit(2);
}

// Takes the text only if strtod consumes it to its end: "0.7" passes, while "0.7x" stops at the x
// and fails. errno is cleared first because strtod sets it on a range error but never resets it.
// The text "nan" gets through here; for the sexing probabilities, the comparisons of checkplan
// then turn it away.
double number(const std::string& text, const std::string& option) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0) fail(option + ": not a number: " + text);
    return v;
}

// Base 10 only, and the whole text must be used, so "1e3" and "2.5" are refused. A number beyond
// long long comes back from strtoll as the nearest limit with errno set, and is refused instead of
// being used as that limit.
long long whole(const std::string& text, const std::string& option) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0) fail(option + ": not a whole number: " + text);
    return v;
}

// The bound of one thousand million either way keeps the cast to int exact. Negative numbers
// within it pass: whether a count may be 0 or below is decided later, by checkplan or by the check
// of --shard.
int smallwhole(const std::string& text, const std::string& option) {
    long long v = whole(text, option);
    if (v < -1000000000LL || v > 1000000000LL) fail(option + ": out of range: " + text);
    return static_cast<int>(v);
}

// Handed to runstudies as its callback. The carriage return makes each call overwrite the previous
// count on the same line, and the newline comes only with the last study, so that the time printed
// afterwards starts on a line of its own.
void progress(int done, int total) {
    std::fprintf(stderr, "\rcalibrate: %d of %d studies", done, total);
    if (done == total) std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

// The program's version text, as brantolex prints it.
std::string version() {
    // The text is read from a RunState that startup() has filled; this state is used for nothing
    // else and no study is run on it.
    RunState st;
    startup(st);
    return st.rep.version;
}

bool writefile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the test because buffered text may reach the disk only now: a full disk can
    // show up at the close, after the insertion seemed to succeed. The same test also catches a
    // file that could not be opened.
    out.close();
    if (!out) {
        std::fprintf(stderr, "calibrate: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// calibrate merge --json OUT PART.json ...
int mergeparts(int argc, char** argv) {
    // The arguments after the word merge are read in order: --json takes the next one as the
    // output, and anything else is a part to read. Every part is read and joined before the output
    // file is opened, so a part that can't be read leaves an existing output untouched.
    std::string out;
    std::vector<CalibrationDocument> parts;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") {
            if (i + 1 >= argc) fail("--json: the file is missing");
            out = argv[++i];
            continue;
        }
        CalibrationDocument doc;
        doc.path = arg;
        std::ifstream in(arg, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::string why;
        // The state of the stream is tested first, so a file that did not open is reported as
        // unreadable and never reaches the JSON reader; otherwise the reader's own reason is
        // printed.
        if (!in || !readcalibration(text.str(), doc, why)) {
            std::fprintf(stderr, "calibrate: merge: %s: %s\n", arg.c_str(), in ? why.c_str() : "cannot be read");
            return 1;
        }
        parts.push_back(std::move(doc));
    }
    if (out.empty()) fail("merge: give --json OUT.json");
    std::vector<StudyOutcome> outcomes;
    std::vector<std::string> order;
    std::string why;
    if (!mergecalibration(parts, outcomes, order, why)) {
        std::fprintf(stderr, "calibrate: merge: %s\n", why.c_str());
        return 1;
    }
    // The plan, and below it the version, come from the first part on the command line. The
    // figures are computed again from the joined outcomes, since a part carries only its studies
    // and no figures that could be added up.
    const CalibrationPlan& plan = parts.front().plan;
    const Calibration c = summarise(plan, outcomes);
    // The two zeros mark the document as a whole run and not a part, as in main. The tables are
    // printed only once the file has been written, so a failed write leaves standard output empty.
    if (!writefile(out, calibrationjson(parts.front().version, plan, outcomes, &c, 0, 0, order))) return 1;
    std::fputs(calibrationtables(plan, c).c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "merge") return mergeparts(argc, argv);
    CalibrationPlan plan;
    bool quietly = false;
    std::string json;
    // parts stays 0 unless --shard is given, and 0 means the whole run here and in runstudies; the
    // value of part then plays no role.
    int part = 1, parts = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (option == "-q") {
            quietly = true;
            continue;
        }
        // Beyond this point each option needs a value, so options without one must be handled
        // above. An unknown option in last place also ends here, which is why the message names
        // both possibilities.
        if (i + 1 >= argc) fail(option == "" ? "empty option" : "unknown option or value missing: " + option);
        const std::string value = argv[++i];
        if (option == "--studies")
            plan.studies = smallwhole(value, option);
        else if (option == "--seed") {
            long long v = whole(value, option);
            // Refused before the cast, which would turn -1 into 18446744073709551615 and quietly
            // run a different set of studies.
            if (v < 0) fail("--seed must not be negative");
            plan.seed = static_cast<std::uint64_t>(v);
        } else if (option == "--occasions")
            plan.occasions = smallwhole(value, option);
        else if (option == "--releases")
            plan.releases = smallwhole(value, option);
        else if (option == "--delta")
            plan.delta = {number(value, option), number(value, option)};
        else if (option == "--delta-male")
            plan.delta[0] = number(value, option);
        else if (option == "--delta-female")
            plan.delta[1] = number(value, option);
        else if (option == "--record") {
            // Cleared first so that the last --record wins: ANIMAL-AS-CAPTURE followed by ANIMAL
            // would otherwise keep the wrong reading switched on.
            plan.ascapture = false;
            if (value == "ANIMAL" || value == "animal")
                plan.peranimal = true;
            else if (value == "CAPTURE" || value == "capture")
                plan.peranimal = false;
            else if (value == "ANIMAL-AS-CAPTURE" || value == "animal-as-capture")
                plan.peranimal = plan.ascapture = true;
            else
                fail("--record: ANIMAL or CAPTURE, not " + value);
        }
        else if (option == "--bootstrap")
            plan.bootstrap = smallwhole(value, option);
        else if (option == "--starts")
            plan.starts = smallwhole(value, option);
        else if (option == "--maxfn")
            plan.maxfn = smallwhole(value, option);
        else if (option == "--gradient") {
            if (value == "EXACT" || value == "exact")
                plan.exact = true;
            else if (value == "DIFF" || value == "diff")
                plan.exact = false;
            else
                fail("--gradient: EXACT or DIFF, not " + value);
        } else if (option == "--threads")
            plan.threads = smallwhole(value, option);
        else if (option == "--folder")
            plan.folder = value;
        else if (option == "--json")
            json = value;
        else if (option == "--shard") {
            const std::size_t slash = value.find('/');
            if (slash == std::string::npos) fail("--shard: K/N, not " + value);
            part = smallwhole(value.substr(0, slash), option);
            parts = smallwhole(value.substr(slash + 1), option);
            // K counts from 1. With --shard 2/3 and 10 studies, the part runs the studies 1, 4 and
            // 7 counted from 0.
            if (parts < 1 || part < 1 || part > parts) fail("--shard: K/N with 1 <= K <= N, not " + value);
        }
        else
            fail("unknown option: " + option);
    }
    std::string why = checkplan(plan);
    // The plan is checked after all options are read, because some rules join several of them:
    // --delta-male 1 alone is refused, but together with --delta-female 1 it is a valid plan.
    if (!why.empty()) fail(why);

    if (parts > 0 && json.empty()) fail("--shard writes the part's studies only to the JSON document: give --json FILE");

    auto start = std::chrono::steady_clock::now();
    // A study's seed depends on the plan's seed and the study's own number, not on the part, so a
    // shard simulates the same studies the whole run would. The callback may be null, which
    // silences it.
    const std::vector<StudyOutcome> outcomes = runstudies(plan, part, parts, quietly ? nullptr : progress);
    if (parts > 0) {
        // A part: its studies, for the merge; the figures need every study.
        if (!writefile(json, calibrationjson(version(), plan, outcomes, nullptr, part, parts, {}))) return 1;
    } else {
        const Calibration c = summarise(plan, outcomes);
        if (!json.empty() && !writefile(json, calibrationjson(version(), plan, outcomes, &c, 0, 0, {}))) return 1;
        std::fputs(calibrationtables(plan, c).c_str(), stdout);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!quietly) std::fprintf(stderr, "calibrate: %.1f s\n", seconds);
    return 0;
}
