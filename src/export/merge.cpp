// merge: brantolex merge --json OUT [--csv DIR] PART.json ...: the parts of a sharded run (each
// written by brantolex --shard K/N --json PART.json) joined into the document the whole run
// writes, every number equal. Each part holds every fit of the run, with its share of the
// replicates of every STARTS= and BOOTSTRAP=; every replicate draws from a stream of its own (SEED
// and its number), so the parts' replicates are the whole run's. The merge
//   - checks that the parts are of one run (the script's name and digest, the data's digests, the
//     program's version, N, the models and their seeds), that each of 1..N is given and none twice;
//   - joins each bootstrap's deviances in replicate order and computes its figures with the run's
//     own function (bootsummary), and puts the warning of its failed refits right;
//   - joins each model's random starts and chooses the best with the run's own function
//     (beststart); the model is then the fit of the part holding that start, which chose as the
//     whole run chooses (or the given start's fit, which every part holds);
//   - computes every PROC TEST again from the joined fits with PROC TEST's own code (retest), so
//     that C=BOOT takes the whole bootstrap's c-hat.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "../compare/compare.h"
#include "../core/textf.h"
#include "../estimate/estimate.h"
#include "../inference/inference.h"
#include "export.h"

namespace {

bool samebits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool samebits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) {
               return samebits(x, y);
           });
}

std::string listed(const std::vector<std::string>& v) {
    std::string text;
    for (const std::string& s : v) text += (text.empty() ? "" : ", ") + s;
    return text;
}

std::string shortdigest(const std::string& d) { return d.empty() ? "none" : d.substr(0, 12); }

// What makes a part's run the one it is, field by field: the first that differs, or "".
std::string difference(const Document& a, const Document& b) {
    auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
    if (a.info.version != b.info.version)
        return "their program's versions differ (" + quoted(a.info.version) + ", " + quoted(b.info.version) + ")";
    if (a.info.script != b.info.script)
        return "their scripts differ (" + quoted(a.info.script) + ", " + quoted(b.info.script) + ")";
    if (a.log.script != b.log.script)
        return "their scripts' texts differ (SHA-256 " + shortdigest(a.log.script) + "..., " +
               shortdigest(b.log.script) + "...)";
    if (a.log.data != b.log.data) {
        std::vector<std::string> da, db;
        for (const std::string& d : a.log.data) da.push_back(shortdigest(d) + "...");
        for (const std::string& d : b.log.data) db.push_back(shortdigest(d) + "...");
        return "their data differ (SHA-256 " + listed(da) + "; " + listed(db) + ")";
    }
    if (a.info.shard.parts != b.info.shard.parts)
        return textf("they are of %d and of %d parts", a.info.shard.parts, b.info.shard.parts);
    if (a.log.fits.size() != b.log.fits.size())
        return textf("they hold %zu and %zu fits", a.log.fits.size(), b.log.fits.size());
    for (std::size_t i = 0; i < a.log.fits.size(); ++i) {
        const FitResult& x = *a.log.fits[i];
        const FitResult& y = *b.log.fits[i];
        if (x.modnam != y.modnam)
            return textf("their fit %zu differs (", i + 1) + quoted(x.modnam) + ", " + quoted(y.modnam) + ")";
        if (x.starts.count != y.starts.count || x.starts.seed != y.starts.seed || x.bootstrap.count != y.bootstrap.count ||
            x.bootstrap.seed != y.bootstrap.seed)
            return "the STARTS=, BOOTSTRAP= or SEED= of model " + x.modnam + " differ";
    }
    if (a.log.tests.size() != b.log.tests.size())
        return textf("they hold %zu and %zu PROC TESTs", a.log.tests.size(), b.log.tests.size());
    return "";
}

// The parts in the order of K, after the checks that they are the N parts of one run.
std::vector<const Document*> ordered(const std::vector<Document>& parts) {
    if (parts.empty()) runerror("merge: no part documents given");
    for (const Document& d : parts)
        if (!d.info.shard.sharded())
            runerror("merge: " + d.path + " is not a part of a sharded run (it has no \"shard\" member: the parts " +
                              "are written by brantolex --shard K/N --json PART.json)");
    const Document& first = parts.front();
    for (const Document& d : parts) {
        const std::string why = difference(first, d);
        if (!why.empty())
            runerror("merge: " + first.path + " and " + d.path + " are parts of different runs: " + why);
    }
    const int n = first.info.shard.parts;
    std::vector<const Document*> byk(static_cast<std::size_t>(n) + 1, nullptr);
    for (const Document& d : parts) {
        const int k = d.info.shard.part;
        if (k < 1 || k > n) runerror(textf("merge: %s says it is part %d of %d", d.path.c_str(), k, n));
        if (byk[k])
            runerror(textf("merge: %s and %s are both part %d of %d: give each part once", byk[k]->path.c_str(),
                                d.path.c_str(), k, n));
        byk[k] = &d;
    }
    std::vector<std::string> missing, given;
    for (int k = 1; k <= n; ++k) {
        if (!byk[k])
            missing.push_back(std::to_string(k));
        else
            given.push_back(byk[k]->path + textf(" (part %d)", k));
    }
    if (!missing.empty())
        runerror(textf("merge: part%s ", missing.size() == 1 ? "" : "s") + listed(missing) +
                          textf(" of %d missing (given: ", n) + listed(given) +
                          "); run the missing part again with --shard K/N and give every part");
    return std::vector<const Document*>(byk.begin() + 1, byk.end());
}

// The values of every replicate 1..count, gathered from the parts (a replicate that several parts
// ran must have the same value in each).
std::vector<double> gather(const std::string& what, int count,
                           const std::vector<std::pair<const std::vector<int>*, const std::vector<double>*>>& held) {
    std::vector<double> all(static_cast<std::size_t>(count), NAN);
    std::vector<char> seen(static_cast<std::size_t>(count), 0);
    for (const auto& [indices, values] : held)
        for (std::size_t i = 0; i < indices->size(); ++i) {
            const int k = (*indices)[i];
            if (k < 1 || k > count) runerror("merge: " + what + textf(" lists replicate %d of %d", k, count));
            if (seen[k - 1] && !samebits(all[k - 1], (*values)[i]))
                runerror("merge: " + what + textf(": two parts give replicate %d different values", k));
            all[k - 1] = (*values)[i];
            seen[k - 1] = 1;
        }
    for (int k = 1; k <= count; ++k)
        if (!seen[k - 1])
            runerror("merge: " + what + textf(": no part holds replicate %d (the parts were not run with the same "
                                                   "--shard N)", k));
    return all;
}

// The fit of model i in the whole run: its starts and bootstrap joined from the parts.
FitResult joined(const std::vector<const Document*>& parts, std::size_t i) {
    const FitResult& first = *parts.front()->log.fits[i];
    const std::string what = "model " + first.modnam + textf(" (fit %zu)", i + 1);
    const FitResult* base = &first;

    Starts starts = first.starts;
    if (starts.count > 0) {
        std::vector<std::pair<const std::vector<int>*, const std::vector<double>*>> held;
        for (const Document* d : parts) {
            const Starts& s = d->log.fits[i]->starts;
            if (!samebits(s.given, first.starts.given))
                runerror("merge: " + what + ": the given start's fit differs between " + parts.front()->path +
                                  " and " + d->path);
            held.emplace_back(&s.indices, &s.fvals);
        }
        starts.fvals = gather(what + " STARTS", starts.count, held);
        starts.indices.clear();
        for (int k = 1; k <= starts.count; ++k) starts.indices.push_back(k);
        beststart(starts);
        // The part that holds the chosen fit: it chose as the whole run chooses.
        base = nullptr;
        for (const Document* d : parts) {
            const Starts& s = d->log.fits[i]->starts;
            const bool holds = starts.bestfrom == 0 || std::find(s.indices.begin(), s.indices.end(), starts.bestfrom) !=
                                                           s.indices.end();
            if (holds && s.bestfrom == starts.bestfrom) {
                base = d->log.fits[i].get();
                break;
            }
        }
        if (!base)
            runerror("merge: " + what + textf(": no part kept the fit of start %d, the best", starts.bestfrom));
    }

    FitResult fit = *base;
    fit.starts = starts;

    if (first.bootstrap.count > 0) {
        std::vector<std::pair<const std::vector<int>*, const std::vector<double>*>> held;
        for (const Document* d : parts) {
            const FitResult& f = *d->log.fits[i];
            if (!samebits(f.working, base->working) || !samebits(f.bootstrap.observed, base->bootstrap.observed))
                runerror("merge: " + what + ": the estimates differ between " + parts.front()->path + " and " +
                                  d->path + ", so their bootstrap replicates were simulated from different fits");
            held.emplace_back(&f.bootstrap.indices, &f.bootstrap.deviances);
        }
        Bootstrap& b = fit.bootstrap;
        b.deviances = gather(what + " BOOTSTRAP", b.count, held);
        b.indices.clear();
        for (int k = 1; k <= b.count; ++k) b.indices.push_back(k);
        bootsummary(b);

        // The warning of the failed refits: the whole bootstrap's in place of the part's. Every part
        // holds the same warnings before it, so a part that wrote one shows where it goes.
        const std::string now = bootwarning(b);
        std::vector<std::string>& w = fit.warnings;
        const std::string had = bootwarning(base->bootstrap);
        std::ptrdiff_t at = -1;
        if (!had.empty()) {
            at = std::find(w.begin(), w.end(), had) - w.begin();
            if (at == static_cast<std::ptrdiff_t>(w.size())) at = -1;
            if (at >= 0) w.erase(w.begin() + at);
        } else {
            for (const Document* d : parts) {
                const FitResult& f = *d->log.fits[i];
                const std::string theirs = bootwarning(f.bootstrap);
                if (theirs.empty()) continue;
                const auto found = std::find(f.warnings.begin(), f.warnings.end(), theirs);
                if (found != f.warnings.end()) {
                    at = found - f.warnings.begin();
                    break;
                }
            }
        }
        if (!now.empty()) {
            if (at < 0 || at > static_cast<std::ptrdiff_t>(w.size()))
                runerror("merge: " + what + ": no part shows where the warning of its failed refits belongs");
            w.insert(w.begin() + at, now);
        }
    }
    return fit;
}

}  // namespace

Runlog mergeparts(const std::vector<Document>& parts) {
    const std::vector<const Document*> byk = ordered(parts);
    const Runlog& first = byk.front()->log;
    Runlog log;
    log.script = first.script;
    log.data = first.data;
    log.occasions = first.occasions;
    log.cohorts = first.cohorts;
    log.cells = first.cells;
    log.animals = first.animals;
    log.sexrecord = first.sexrecord;
    log.lost = first.lost;
    log.defaults = first.defaults;
    log.firstyear = first.firstyear;
    for (std::size_t i = 0; i < first.fits.size(); ++i)
        log.fits.push_back(std::make_shared<const FitResult>(joined(byk, i)));

    // Every PROC TEST again, on the joined fits.
    for (const TestResult& t : first.tests) {
        TestInput input = t.input;
        for (auto& fit : input.fits)
            for (std::size_t i = 0; i < first.fits.size(); ++i)
                if (fit == first.fits[i]) {
                    fit = log.fits[i];
                    break;
                }
        try {
            log.tests.push_back(retest(input));
        } catch (const FatalError& e) {
            runerror(std::string("merge: a PROC TEST could not be computed again: ") + e.what());
        }
    }
    return log;
}

void merge(const std::vector<std::string>& paths, const std::string& json, const std::string& csvdir) {
    std::vector<Document> parts(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string why;
        if (!readjson(paths[i], parts[i], why)) runerror("merge: " + paths[i] + ": " + why);
    }
    const Runlog log = mergeparts(parts);
    RunInfo info;
    info.version = parts.front().info.version;
    info.script = parts.front().info.script;
    std::vector<const Document*> byk(parts.size());
    for (const Document& d : parts) byk[d.info.shard.part - 1] = &d;
    for (const Document* d : byk) info.parts.push_back(d->path);
    Staged staged;
    if (!json.empty()) writejson(log, info, json, &staged);
    if (!csvdir.empty()) writecsv(log, csvdir, &staged);
    commit(staged);
}
