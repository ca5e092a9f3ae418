// simulate: one animal drawn under the model the likelihood describes. An animal first caught at
// occasion f is male with probability pi; at a capture its sex is determined with probability delta
// of its sex and occasion (letter M or F; U when it is not); it survives from t to t + 1 with phi
// and is caught at every later occasion with p, until it dies. Under DELTA2 a capture after the
// sex is known is recorded with the letter, as no sexing trial. The random stream is the standard
// 64-bit Mersenne twister, and uniforms are made from its raw output, so a seed gives the same
// animals on every machine. The study generator (tools/) and the parametric bootstrap share it.
#pragma once

#include <array>
#include <random>
#include <string>
#include <vector>

// uniform: a number in [0, 1) from the top 53 bits of one draw.
inline double uniform(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

// What governs one animal, for each sex s (0 male, 1 female), indexed as the PIM rows are.
struct AnimalRates {
    std::array<std::vector<double>, 2> phi;    // phi[s][t-1]: survival from occasion t to t + 1, t = 1..nyrs-1
    std::array<std::vector<double>, 2> p;      // p[s][t-2]: capture at occasion t, t = 2..nyrs
    std::array<std::vector<double>, 2> delta;  // delta[s][t-1]: a capture at t is sexed, t = 1..nyrs
    double pi = 0.5;                           // the animal is male (the proportion male of its cohort)
};

// simulate: the history, nyrs letters of "0MFU", of an animal first caught at occasion first
// (1..nyrs). Draws, in order: one uniform for the sex (male when below pi); at the first capture
// one for sexing (sexed when below delta); then for each later occasion t while the animal lives,
// one for survival from t - 1 (dead unless below phi) and one for capture (caught when below p),
// and at a capture one for sexing, except under DELTA2 once the sex is known.
std::string simulate(const AnimalRates& rates, int nyrs, int first, bool delta2, std::mt19937_64& rng);
