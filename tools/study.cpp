// studyscript: simulates a two-sex study under the model and writes the script that fits it.
// The animals are drawn by the program's own simulator (model/simulate.h) from the standard 64-bit
// Mersenne twister, and the covariate is made from the same stream's uniforms, so the script is
// the same on every machine. An invalid plan (fewer than 2 or more than 100 occasions, no
// releases, a probability outside 0..1 or a list of the wrong length) gives empty text and the
// reason.
#include "study.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>

#include "model/simulate.h"

namespace {

// A covariate value near the standard normal: the sum of twelve uniforms less six, to three
// decimals (the value the script shows is the value the animal lived with).
double covariate(std::mt19937_64& rng) {
    double sum = 0.0;
    for (int k = 0; k < 12; ++k) sum += uniform(rng);
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", sum - 6.0);
    return std::strtod(text, nullptr);
}

std::string format(const char* fmt, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, values...);
    return text;
}

std::string check(const StudyPlan& plan) {
    int T = plan.occasions;
    if (T < 2 || T > 100) return "occasions must lie in 2..100";
    if (plan.releases < 1 || plan.releases > 1000000) return "releases must lie in 1..1000000";
    auto within = [](const std::vector<double>& v, std::size_t size, bool open) {
        if (v.size() != size) return false;
        for (double x : v)
            if (!(open ? x > 0.0 && x < 1.0 : x >= 0.0 && x <= 1.0)) return false;
        return true;
    };
    std::size_t intervals = static_cast<std::size_t>(T) - 1, all = static_cast<std::size_t>(T);
    for (int s = 0; s < 2; ++s) {
        if (!within(plan.phi[s], intervals, plan.covariate))
            return plan.covariate ? "phi needs occasions - 1 values strictly between 0 and 1 with a covariate"
                                  : "phi needs occasions - 1 values in 0..1";
        if (!within(plan.p[s], intervals, false)) return "p needs occasions - 1 values in 0..1";
        if (!within(plan.delta[s], all, false)) return "delta needs one value in 0..1 per occasion";
    }
    if (!within(plan.pi, all, false)) return "pi needs one value in 0..1 per occasion";
    if (!std::isfinite(plan.slope)) return "the covariate's slope must be a finite number";
    if (plan.maxfn < 0) return "maxfn must not be negative";
    return "";
}

// One animal: its history and covariate.
struct Animal {
    std::string history;
    double z = 0.0;
};

// The rates of every animal first caught at first, before any covariate moves its survival.
AnimalRates plainrates(const StudyPlan& plan, int first) {
    AnimalRates rates;
    rates.phi = plan.phi;
    rates.p = plan.p;
    rates.delta = plan.delta;
    rates.pi = plan.pi[first - 1];
    return rates;
}

// Its covariate first (when the plan has one), then the animal itself, every capture a sexing trial.
Animal animal(const StudyPlan& plan, const AnimalRates& plain, std::mt19937_64& rng, int first) {
    Animal a;
    if (!plan.covariate) {
        a.history = simulate(plain, plan.occasions, first, false, rng);
        return a;
    }
    a.z = covariate(rng);
    AnimalRates rates = plain;
    for (std::vector<double>& phi : rates.phi)
        for (double& v : phi) {
            double x = std::log(v / (1.0 - v)) + plan.slope * a.z;
            v = 1.0 / (1.0 + std::exp(-x));
        }
    a.history = simulate(rates, plan.occasions, first, false, rng);
    return a;
}

std::string row(const std::vector<double>& values) {
    std::string text;
    for (double v : values) text += (text.empty() ? "" : " ") + format("%g", v);
    return text + ";\n";
}

std::string numbers(int from, int count, int step) {
    std::string text;
    for (int k = 0; k < count; ++k) text += (k ? " " : "") + std::to_string(from + k * step);
    return text + ";\n";
}

// The fully sex-and-time-dependent identity model: every PIM entry its own real parameter.
std::string identitymodel(int T, int maxfn) {
    int reals = 7 * T - 4;
    std::string s = format("PROC ESTIMATE NAME=SEXTIME MAXFN=%d;\nPIM;\n", maxfn);
    s += "PHI;\n" + numbers(1, T - 1, 1) + "PHI;\n" + numbers(T, T - 1, 1);
    s += "P;\n" + numbers(2 * T - 1, T - 1, 1) + "P;\n" + numbers(3 * T - 2, T - 1, 1);
    s += "PI;\n" + numbers(4 * T - 3, T, 1);
    s += "DLTA;\n" + numbers(5 * T - 3, T, 1) + "DLTA;\n" + numbers(6 * T - 3, T, 1);
    s += format("DESIGN IDENT ROWS=%d COLS=%d;\nINIT;\nALL = 0.5;\n", reals, reals);
    return s;
}

// Survival rows 1..2(T-1) (males, then females, by interval) from an intercept, a female effect,
// T - 2 interval effects and the covariate; then capture by sex, one sex proportion and sex
// determination by sex, each a beta of its own.
std::string designmodel(int T, int maxfn) {
    int betas = T + 6, rows = 2 * T + 3;
    int slope = T + 1, capture = T + 2, proportion = T + 4, sexing = T + 5;
    std::string s = format("PROC ESTIMATE NAME=COVARIATE MAXFN=%d;\nPIM;\n", maxfn);
    s += "PHI;\n" + numbers(1, T - 1, 1) + "PHI;\n" + numbers(T, T - 1, 1);
    s += "P;\n" + numbers(2 * T - 1, T - 1, 0) + "P;\n" + numbers(2 * T, T - 1, 0);
    s += "PI;\n" + numbers(2 * T + 1, T, 0);
    s += "DLTA;\n" + numbers(2 * T + 2, T, 0) + "DLTA;\n" + numbers(2 * T + 3, T, 0);
    s += format("DESIGN ROWS=%d COLS=%d;\n", rows, betas);
    for (int r = 1; r <= rows; ++r) {
        std::vector<double> entries(static_cast<std::size_t>(betas), 0.0);
        auto set = [&](int column, double v) { entries[static_cast<std::size_t>(column - 1)] = v; };
        if (r <= 2 * (T - 1)) {
            int sex = r <= T - 1 ? 0 : 1, interval = r - sex * (T - 1);
            set(1, 1);
            if (sex == 1) set(2, 1);
            if (interval >= 2) set(interval + 1, 1);
            set(slope, -101);
        } else {
            int k = r - 2 * (T - 1);  // 1, 2 capture; 3 proportion; 4, 5 sexing
            set(k <= 2 ? capture + k - 1 : k == 3 ? proportion : sexing + k - 4, 1);
        }
        s += row(entries);
    }
    s += "END;\nINIT;\nALL = 0.5;\n";
    return s;
}

}  // namespace

StudyPlan defaultplan(int occasions) {
    StudyPlan plan;
    plan.occasions = occasions;
    std::size_t T = static_cast<std::size_t>(occasions > 1 ? occasions : 1);
    for (int s = 0; s < 2; ++s) {
        plan.phi[s].assign(T - 1, 0.8);
        plan.p[s].assign(T - 1, 0.5);
        plan.delta[s].assign(T, 0.6);
    }
    plan.pi.assign(T, 0.5);
    return plan;
}

std::string studyscript(const StudyPlan& plan, std::string* whyinvalid) {
    std::string why = check(plan);
    if (whyinvalid) *whyinvalid = why;
    if (!why.empty()) return "";
    int T = plan.occasions;

    std::mt19937_64 rng(plan.seed);
    std::vector<Animal> animals;
    std::map<std::string, long> pooled;
    for (int first = 1; first <= T; ++first) {
        const AnimalRates plain = plainrates(plan, first);
        for (int k = 0; k < plan.releases; ++k) {
            Animal a = animal(plan, plain, rng, first);
            if (plan.covariate)
                animals.push_back(a);
            else
                ++pooled[a.history];
        }
    }

    int npar = plan.covariate ? T + 6 : 7 * T - 4;
    // A fit of n parameters takes some hundred gradients of n or 2n evaluations.
    int maxfn = plan.maxfn > 0 ? plan.maxfn : std::max(1000, 250 * npar);
    std::string s = format("PROC TITLE 'Simulated study: %d occasions, %d releases per occasion, seed %llu';\n", T,
                           plan.releases, static_cast<unsigned long long>(plan.seed));
    if (!plan.command.empty()) {
        // A ";" would end the statement inside the comment, and "*" could close it early.
        std::string note = plan.command;
        for (char& c : note)
            if (c == ';' || c == '*') c = ' ';
        s += "/* " + note + " */\n";
    }
    s += format("PROC MODEL NPAR=%d NYRS=%d;\n", npar, T);
    if (plan.covariate) {
        for (const Animal& a : animals) s += a.history + format(" 1 %.3f;\n", a.z);
    } else {
        for (const auto& [history, count] : pooled) s += history + format(" %ld;\n", count);
    }
    s += plan.covariate ? designmodel(T, maxfn) : identitymodel(T, maxfn);
    s += "PROC STOP;\n";
    return s;
}
