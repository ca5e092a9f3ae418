// gencjs: writes the script of a simulated two-sex capture-recapture study, for planning a study
// (how precise are the estimates a design gives?) and for testing the program on large data.
// Reads only its command line; a bad option or value prints the reason and the usage on the
// error stream and exits with status 2.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "study.h"

namespace {

// Goes to standard output with status 0 for --help, and to the error stream after the reason when
// fail ends the run. The defaults quoted here are set in defaultplan and StudyPlan, so a change
// there needs one here too.
const char usage[] =
    "usage: gencjs [options]\n"
    "Writes a brantolex script for a simulated two-sex capture-recapture study: a title, PROC MODEL\n"
    "with the histories, one PROC ESTIMATE and PROC STOP. The same options give the same script on\n"
    "every machine.\n"
    "\n"
    "  --occasions N       capture occasions, 2..100 (default 10)\n"
    "  --releases R        animals first caught on each occasion (default 200)\n"
    "  --seed S            seed of the random stream (default 1)\n"
    "  --phi LIST          survival of both sexes, one value or one per interval (occasions - 1)\n"
    "  --phi-male LIST     the same for males only; --phi-female for females (default 0.8)\n"
    "  --p LIST            capture at occasions 2..N, one value or occasions - 1 values\n"
    "  --p-male LIST       --p-female LIST: by sex (default 0.5)\n"
    "  --pi LIST           proportion of males among the animals first caught at each occasion,\n"
    "                      one value or one per occasion (default 0.5)\n"
    "  --delta LIST        probability that a caught animal's sex is determined, one value or one\n"
    "                      per occasion; --delta-male, --delta-female by sex (default 0.6)\n"
    "  --covariate SLOPE   give every animal a covariate (about standard normal) that moves the\n"
    "                      logit of its survival by SLOPE times its value; the script then has one\n"
    "                      line per animal and fits a logit design: survival by sex, interval and\n"
    "                      covariate, capture and sex determination by sex, one sex proportion\n"
    "  --maxfn N           evaluation budget of the fit (default: enough for the model's size)\n"
    "  -o FILE             write the script to FILE instead of standard output\n"
    "  --help              this text\n"
    "\n"
    "Without --covariate the histories are pooled with their counts and the model is the fully\n"
    "sex-and-time-dependent identity model (7 x occasions - 4 parameters).\n"
    "LIST is a comma-separated list of probabilities, for example 0.8 or 0.7,0.75,0.8.\n"
    "Example: gencjs --occasions 20 --releases 300 --seed 7 -o study.inp\n";

// Callers rely on this not returning: they use the value they tested straight after the call. main
// calls it only before the output file is opened, so a rejected command line leaves an existing
// file untouched.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "gencjs: %s\n\n%s", why.c_str(), usage);
    std::exit(2);
}

// strtod stops at the first character it cannot use, so "0.8x" is caught by end not being at the
// terminator; empty text would pass that test and has its own. errno is cleared first because
// success does not reset it. "nan" and "inf" do pass here; studyscript's check turns them down.
double number(const std::string& text, const std::string& option) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0) fail("option " + option + ": not a number: " + text);
    return v;
}

// Base 10 throughout, so "010" is 10 and "1e3" is refused. Overflow shows up in errno. The result
// stays a long so that callers can test its range before narrowing it to int.
long whole(const std::string& text, const std::string& option) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0) fail("option " + option + ": not a whole number: " + text);
    return v;
}

// Each piece between commas must be a number: "0.7,,0.8" or a trailing comma hands number an empty
// piece and fails. The result therefore holds at least one value.
std::vector<double> list(const std::string& text, const std::string& option) {
    std::vector<double> values;
    std::size_t at = 0;
    while (true) {
        std::size_t comma = text.find(',', at);
        values.push_back(number(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at), option));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return values;
}

// A list given for some occasions: one value stands for all of them.
void fill(std::vector<double>& target, const std::vector<double>& given, const std::string& option) {
    // The target's present size is the count required, so it must already be sized for the
    // occasions, as defaultplan does.
    if (given.size() == 1)
        target.assign(target.size(), given[0]);
    else if (given.size() == target.size())
        target = given;
    else
        fail("option " + option + " needs 1 or " + std::to_string(target.size()) + " values, not " +
             std::to_string(given.size()));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string command = "gencjs";
    // The -o name is part of this text too, and studyscript writes it into the script's comment,
    // so runs that differ only in -o give scripts that differ there.
    for (const std::string& a : args) command += " " + a;

    // The number of occasions sizes the lists, so it is read first.
    int occasions = 10;
    // This pass steps through single arguments, not option and value pairs. When --occasions is
    // repeated the last one counts.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (args[i] == "--occasions" && i + 1 < args.size()) {
            long n = whole(args[i + 1], "--occasions");
            if (n < 2 || n > 100) fail("--occasions must lie in 2..100");
            occasions = static_cast<int>(n);
        }
    }

    // With 10 occasions the phi and p lists get 9 values per sex, and delta and pi get 10; fill
    // measures the given lists against these sizes.
    StudyPlan plan = defaultplan(occasions);
    plan.command = command;
    std::string outfile;
    // Options are applied in order and later ones overwrite: "--phi 0.8 --phi-male 0.7" leaves
    // males at 0.7, while the reverse order gives both sexes 0.8.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option.rfind("-", 0) != 0) fail("unexpected argument " + option);
        if (i + 1 >= args.size()) fail("option " + option + " needs a value");
        // Taking the value here keeps a negative one, as in "--covariate -0.5", from being read as
        // an option.
        const std::string& value = args[++i];
        if (option == "--occasions") {
            // read above
        } else if (option == "--releases") {
            long n = whole(value, option);
            if (n < 1 || n > 1000000) fail("--releases must lie in 1..1000000");
            plan.releases = static_cast<int>(n);
        } else if (option == "--seed") {
            char* end = nullptr;
            errno = 0;
            unsigned long long s = std::strtoull(value.c_str(), &end, 10);
            // strtoull accepts a minus sign and wraps the result, so "-1" would become the largest
            // seed without the test of the first character.
            if (value.empty() || *end != '\0' || errno != 0 || value[0] == '-') fail("--seed: not a seed: " + value);
            plan.seed = s;
        } else if (option == "--phi" || option == "--phi-male" || option == "--phi-female") {
            std::vector<double> v = list(value, option);
            // Index 0 is males and 1 females; plain --phi passes both tests and fills both.
            if (option != "--phi-female") fill(plan.phi[0], v, option);
            if (option != "--phi-male") fill(plan.phi[1], v, option);
        } else if (option == "--p" || option == "--p-male" || option == "--p-female") {
            std::vector<double> v = list(value, option);
            if (option != "--p-female") fill(plan.p[0], v, option);
            if (option != "--p-male") fill(plan.p[1], v, option);
        } else if (option == "--pi") {
            fill(plan.pi, list(value, option), option);
        } else if (option == "--delta" || option == "--delta-male" || option == "--delta-female") {
            std::vector<double> v = list(value, option);
            if (option != "--delta-female") fill(plan.delta[0], v, option);
            if (option != "--delta-male") fill(plan.delta[1], v, option);
        } else if (option == "--covariate") {
            // This also narrows the survival values studyscript accepts to strictly between 0 and
            // 1, since the logit is infinite at either end.
            plan.covariate = true;
            plan.slope = number(value, option);
        } else if (option == "--maxfn") {
            long n = whole(value, option);
            // Zero is refused because in the plan it means a budget chosen by size: 10 occasions
            // without a covariate give 66 parameters and 250 x 66 = 16500 evaluations.
            if (n < 1 || n > 100000000) fail("--maxfn must lie in 1..100000000");
            plan.maxfn = static_cast<int>(n);
        } else if (option == "-o") {
            outfile = value;
        } else {
            fail("unknown option " + option);
        }
    }

    std::string why;
    std::string script = studyscript(plan, &why);
    // Probability ranges are checked only in studyscript; a valid plan's script is never empty, as
    // it ends with PROC STOP.
    if (script.empty()) fail(why);
    FILE* out = outfile.empty() ? stdout : std::fopen(outfile.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "gencjs: cannot write %s: %s\n", outfile.c_str(), std::strerror(errno));
        return 1;
    }
    bool written = std::fwrite(script.data(), 1, script.size(), out) == script.size();
    // The flush or close stands first so that it runs even after a short write. Buffered text may
    // fail to reach the disk only at this point, for example when the disk is full.
    written = (out == stdout ? std::fflush(out) : std::fclose(out)) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "gencjs: writing the script failed\n");
        return 1;
    }
    return 0;
}
