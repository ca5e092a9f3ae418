/*
 * Marks the real parameters the PIMs name over the occasions, then carries the marks to the
 * working parameters: one to one under an identity design, otherwise through the nonzero entries
 * of the named design rows. A working parameter that no mark reaches stays idle. The text form
 * walks such flags from index 1 and joins neighbours into ranges.
 */
#include "idle.h"

#include <algorithm>

namespace {

// Each real parameter a PIM value names over the occasions, marked in named.
void name(const std::vector<int>& pim, int count, std::vector<bool>& named) {
    for (int k = 0; k < count && k < static_cast<int>(pim.size()); ++k)
        if (pim[k] > 0 && pim[k] < static_cast<int>(named.size())) named[pim[k]] = true;
}

}  // namespace

std::vector<bool> idleparameters(const Structure& model, int nyrs, int nest) {
    // Starting from nest keeps named[i] in range for every working parameter, even when no PIM
    // value is that high.
    int bound = nest;
    for (const auto* pims : {&model.jsrv, &model.jp, &model.jdlta})
        for (const std::vector<int>& pim : *pims)
            for (int v : pim) bound = std::max(bound, v);
    for (int v : model.jpi) bound = std::max(bound, v);
    for (int v : model.layout.pim) bound = std::max(bound, v);
    std::vector<bool> named(static_cast<std::size_t>(bound) + 1, false);
    // A model built from design data names its reals in its layout (every group, cohort and trap).
    name(model.layout.pim, static_cast<int>(model.layout.pim.size()), named);
    for (int s = 0; s < 2; ++s) {
        // Entries past the first nyrs - 1 mark nothing here, though they still counted towards
        // bound.
        name(model.jsrv[s], nyrs - 1, named);
        name(model.jp[s], nyrs - 1, named);
        name(model.jdlta[s], nyrs, named);
    }
    name(model.jpi, nyrs, named);

    std::vector<bool> idle(static_cast<std::size_t>(nest) + 1, true);
    idle[0] = false;
    if (model.idmat == Design::identity) {
        for (int i = 1; i <= nest; ++i) idle[i] = !named[i];
        return idle;
    }
    for (int v = 1; v < static_cast<int>(named.size()) && v < static_cast<int>(model.desmat.size()); ++v) {
        if (!named[v]) continue;
        const std::vector<double>& row = model.desmat[v];
        // One nonzero entry in one named row is enough, as nothing sets the flag back.
        for (int c = 1; c <= nest && c < static_cast<int>(row.size()); ++c)
            if (row[c] != 0.0) idle[c] = false;
    }
    return idle;
}

std::string idlelist(const std::vector<bool>& idle) {
    std::vector<std::string> parts;
    const int n = static_cast<int>(idle.size()) - 1;
    for (int i = 1; i <= n; ++i) {
        if (!idle[i]) continue;
        int j = i;
        while (j + 1 <= n && idle[j + 1]) ++j;
        parts.push_back(j == i ? std::to_string(i) : std::to_string(i) + "-" + std::to_string(j));
        // Resumes after the run: flags at 2, 3 and 7 give the parts 2-3 and 7.
        i = j;
    }
    std::string text;
    for (std::size_t k = 0; k < parts.size(); ++k)
        text += (k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + parts[k];
    return text;
}
