// simulate: the draws an animal takes from the stream (which keeps the study generator's scripts and
// the bootstrap's replicates reproducible), and the frequencies of histories against their
// probabilities worked by hand, with every capture a sexing trial and under DELTA2.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "model/simulate.h"

namespace {

// Every probability the same for both sexes and every occasion of nyrs.
AnimalRates flat(int nyrs, double phi, double p, double delta, double pi) {
    AnimalRates r;
    for (int s = 0; s < 2; ++s) {
        r.phi[s].assign(nyrs - 1, phi);
        r.p[s].assign(nyrs - 1, p);
        r.delta[s].assign(nyrs, delta);
    }
    r.pi = pi;
    return r;
}

TEST(Simulate, CertainOutcomesTakeTheDocumentedDraws) {
    struct Case {
        const char* what;
        double phi, p, delta, pi;
        bool delta2;
        int first;
        const char* history;
        int draws;  // sex, sexing at the first capture, then survival, capture and sexing per occasion
    };
    const Case cases[] = {
        {"caught and sexed every time", 1, 1, 1, 1, false, 1, "MMMM", 2 + 3 * 3},
        {"DELTA2: no trial once the sex is known", 1, 1, 1, 1, true, 1, "MMMM", 2 + 3 * 2},
        {"DELTA2 never sexed: every capture a trial", 1, 1, 0, 1, true, 1, "UUUU", 2 + 3 * 3},
        {"female, first caught at 2", 1, 1, 1, 0, false, 2, "0FFF", 2 + 2 * 3},
        {"dies after its first capture", 0, 1, 1, 1, false, 1, "M000", 2 + 1},
        {"never caught again", 1, 0, 1, 0, false, 1, "F000", 2 + 3 * 2},
        {"first caught at the last occasion", 1, 1, 0, 1, false, 4, "000U", 2},
    };
    for (const Case& c : cases) {
        std::mt19937_64 rng(42), twin(42);
        EXPECT_EQ(simulate(flat(4, c.phi, c.p, c.delta, c.pi), 4, c.first, c.delta2, rng), c.history) << c.what;
        twin.discard(static_cast<unsigned long long>(c.draws));
        EXPECT_EQ(rng(), twin()) << c.what;
    }
}

TEST(Simulate, FrequenciesMatchHandWorkedProbabilities) {
    // Three occasions, first caught at 1; males and females differ everywhere.
    AnimalRates r;
    r.phi = {std::vector<double>{0.8, 0.6}, std::vector<double>{0.7, 0.5}};
    r.p = {std::vector<double>{0.7, 0.4}, std::vector<double>{0.5, 0.6}};
    r.delta = {std::vector<double>{0.6, 0.5, 0.3}, std::vector<double>{0.4, 0.2, 0.9}};
    r.pi = 0.45;
    const double pi = 0.45, m1 = 0.8, m2 = 0.6, mp2 = 0.7, mp3 = 0.4, md1 = 0.6, md2 = 0.5, md3 = 0.3;
    const double f1 = 0.7, f2 = 0.5, fp2 = 0.5, fp3 = 0.6, fd1 = 0.4, fd3 = 0.9;
    // Not seen after occasion 1: dies, or survives uncaught and then dies or is missed.
    const double fchi1 = (1 - f1) + f1 * (1 - fp2) * ((1 - f2) + f2 * (1 - fp3));
    const double u0u = pi * (1 - md1) * m1 * (1 - mp2) * m2 * mp3 * (1 - md3) +
                       (1 - pi) * (1 - fd1) * f1 * (1 - fp2) * f2 * fp3 * (1 - fd3);
    struct Case {
        bool delta2;
        const char* history;
        double prob;
    };
    const Case cases[] = {
        {false, "MMM", pi * md1 * m1 * mp2 * md2 * m2 * mp3 * md3},
        {false, "UMU", pi * (1 - md1) * m1 * mp2 * md2 * m2 * mp3 * (1 - md3)},
        {false, "U0U", u0u},
        {false, "F00", (1 - pi) * fd1 * fchi1},
        {true, "MMM", pi * md1 * m1 * mp2 * m2 * mp3},
        {true, "UMM", pi * (1 - md1) * m1 * mp2 * md2 * m2 * mp3},
        {true, "MMU", 0.0},
        {true, "U0U", u0u},
    };
    const int n = 400000;
    for (bool delta2 : {false, true}) {
        std::mt19937_64 rng(delta2 ? 7 : 8);
        std::map<std::string, int> seen;
        for (int k = 0; k < n; ++k) ++seen[simulate(r, 3, 1, delta2, rng)];
        for (const Case& c : cases) {
            if (c.delta2 != delta2) continue;
            const double f = static_cast<double>(seen[c.history]) / n;
            EXPECT_NEAR(f, c.prob, 5 * std::sqrt(c.prob * (1 - c.prob) / n)) << c.history << " DELTA2=" << delta2;
        }
    }
}

}  // namespace
