// The identity of a run and its part: --shard K/N read from the command line, and the digest of
// the data each PROC MODEL read, by which the parts of a sharded run show that they read the same.
#include <cstdlib>
#include <cerrno>

#include "../core/digest.h"
#include "driver.h"

bool shardvalue(const std::string& text, Shard& shard) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    auto whole = [](const std::string& s, long& v) {
        if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9) return false;
        v = std::strtol(s.c_str(), nullptr, 10);
        return true;
    };
    long k = 0, n = 0;
    if (!whole(text.substr(0, slash), k) || !whole(text.substr(slash + 1), n)) return false;
    if (n < 1 || n > maxshards || k < 1 || k > n) return false;
    shard.part = static_cast<int>(k);
    shard.parts = static_cast<int>(n);
    return true;
}

std::string datadigest(const Study& study) {
    Digest d;
    d.addvalue(study.nyrs);
    d.addvalue(study.ncoht);
    auto within = [](const auto& v, int i) { return i < static_cast<int>(v.size()); };
    for (int c = 1; c <= study.ncoht && within(study.nclass, c) && within(study.caphis, c) && within(study.obs, c) &&
                    within(study.icov, c);
         ++c)
        for (int j = 1; j <= study.nclass[c] && within(study.caphis[c], j) && within(study.obs[c], j) &&
                        within(study.icov[c], j);
             ++j) {
            const std::string& history = study.caphis[c][j];
            d.addvalue(history.size());
            d.add(history);
            d.addvalue(study.obs[c][j]);
            for (double v : study.icov[c][j]) d.addvalue(v);
        }
    for (const std::string& name : study.covnames) {
        d.addvalue(name.size());
        d.add(name);
    }
    return d.hex();
}
