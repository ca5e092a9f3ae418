// calibrate: simulates studies from known values, fits the true model to each with both kinds of
// standard errors, the bootstrap and multiple starts, and prints how often the intervals cover the
// truth and the tests reject it. The tables go to standard output and are the same for the same
// options; the progress and the time taken go to the error stream. A bad option prints the reason
// and the usage and exits with status 2.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "calibration.h"

namespace {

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
    "  --bootstrap B   bootstrap replicates of the second fit (default 100; 0: none)\n"
    "  --starts K      random starts of the second fit (default 5; 0: none)\n"
    "  --maxfn N       MAXFN of the fits (default 2000)\n"
    "  --gradient G    EXACT or DIFF: the GRADIENT= of both fits (default DIFF)\n"
    "  --threads N     studies run side by side (default 1)\n"
    "  -q              no progress on the error stream\n"
    "  --help          this text\n";

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "calibrate: %s\n\n%s", why.c_str(), usage);
    std::exit(2);
}

double number(const std::string& text, const std::string& option) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0) fail(option + ": not a number: " + text);
    return v;
}

long long whole(const std::string& text, const std::string& option) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0) fail(option + ": not a whole number: " + text);
    return v;
}

int smallwhole(const std::string& text, const std::string& option) {
    long long v = whole(text, option);
    if (v < -1000000000LL || v > 1000000000LL) fail(option + ": out of range: " + text);
    return static_cast<int>(v);
}

void progress(int done, int total) {
    std::fprintf(stderr, "\rcalibrate: %d of %d studies", done, total);
    if (done == total) std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    CalibrationPlan plan;
    bool quietly = false;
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
        if (i + 1 >= argc) fail(option == "" ? "empty option" : "unknown option or value missing: " + option);
        const std::string value = argv[++i];
        if (option == "--studies")
            plan.studies = smallwhole(value, option);
        else if (option == "--seed") {
            long long v = whole(value, option);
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
        else
            fail("unknown option: " + option);
    }
    std::string why = checkplan(plan);
    if (!why.empty()) fail(why);

    auto start = std::chrono::steady_clock::now();
    Calibration c = calibrate(plan, quietly ? nullptr : progress);
    std::fputs(calibrationtables(plan, c).c_str(), stdout);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!quietly) std::fprintf(stderr, "calibrate: %.1f s\n", seconds);
    return 0;
}
