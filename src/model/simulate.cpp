// simulate: one animal's capture history, drawn occasion by occasion from its first capture.
#include "simulate.h"

// Walks one animal from its first capture to its death or the last occasion over a history preset
// to '0', so whatever the walk does not reach reads as not caught.
std::string simulate(const AnimalRates& rates, int nyrs, int first, bool delta2, std::mt19937_64& rng) {
    std::string history(static_cast<std::size_t>(nyrs), '0');
    const int sex = uniform(rng) < rates.pi ? 0 : 1;
    const char letter = sex == 0 ? 'M' : 'F';
    const std::vector<double>& phi = rates.phi[sex];
    const std::vector<double>& p = rates.p[sex];
    const std::vector<double>& delta = rates.delta[sex];
    bool known = false;
    auto caught = [&](int t) {
        // Returns before the draw, so such a capture takes no uniform from the stream.
        if (delta2 && known) {
            history[t - 1] = letter;
            return;
        }
        const bool sexed = uniform(rng) < delta[t - 1];
        history[t - 1] = sexed ? letter : 'U';
        known = known || sexed;
    };
    caught(first);
    for (int t = first + 1; t <= nyrs; ++t) {
        // Survival from t - 1 to t sits at phi[t - 2]: for t = 2 that is phi[0].
        if (!(uniform(rng) < phi[t - 2])) break;
        if (uniform(rng) < p[t - 2]) caught(t);
    }
    return history;
}
