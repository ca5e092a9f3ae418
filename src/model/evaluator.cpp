// Team: the points of a batch are cut into one run of consecutive points per thread; each thread
// (a crew kept for the team's life, and the caller) sets its point from the base, evaluates it on
// its own likelihood and puts the coordinates back exactly. The last run, which ends with the last point, is evaluated on the likelihood itself, so
// that what follows finds its tables as a one-by-one evaluation leaves them; the count and the
// console lines of every point are then written in order, as est would have written them.
#include "evaluator.h"

#include "../core/textf.h"
#include "gradient.h"

namespace {

// Below this much work (cells times occasions times points) threads cost more than they save.
constexpr double sidebyside_work = 1.5e6;

void apply(std::vector<double>& x, const Move& m) {
    if (m.a > 0) x[m.a] = m.va;
    if (m.b > 0) x[m.b] = m.vb;
}

void restore(std::vector<double>& x, const std::vector<double>& base, const Move& m) {
    if (m.a > 0) x[m.a] = base[m.a];
    if (m.b > 0) x[m.b] = base[m.b];
}

}  // namespace

bool Team::sidebyside(int count, int weight) const {
    if (threads_ < 2 || count < 3) return false;
    // The diagnostic dump of the first evaluations is made by est itself, in order.
    if (lik_.debug > 0 && lik_.nfcalls < lik_.debug + count) return false;
    double cells = static_cast<double>(lik_.hist ? lik_.hist->cells.size() : 0);
    return cells * lik_.study->nyrs * count * weight >= sidebyside_work;
}

void Team::ready() {
    while (static_cast<int>(copies_.size()) < threads_ - 1) copies_.push_back(lik_);
    // What the fit may have changed since the copies were made.
    for (Likelihood& c : copies_) {
        c.study = lik_.study, c.hist = lik_.hist, c.model = lik_.model;
        c.nest = lik_.nest, c.nsig = lik_.nsig, c.itrans = lik_.itrans;
        c.split = nullptr;
        c.nfcalls = 2;  // past the start-up line
        c.debug = 0;
        c.dumped.clear();
    }
}

// The count and the console lines of values[0..count-1], as est writes them.
void Team::replay(const std::vector<double>& values, int count) {
    for (int k = 0; k < count; ++k) {
        if (lik_.nfcalls <= 1) sink_.trace(textf("nsig=%d\n", lik_.nsig));
        lik_.nfcalls++;
        if ((lik_.nfcalls & 0xff) == 1) sink_.trace(textf("%d %f\n", lik_.nfcalls, -values[k]));
    }
}

// Evaluates every move with one(lik, sink, x, k) (which stores what it computes for point k and
// returns its value), one by one or side by side.
template <typename One>
void Team::batch(const std::vector<double>& base, const std::vector<Move>& moves, std::vector<double>& values,
                 int weight, const One& one) {
    const int count = static_cast<int>(moves.size());
    values.assign(count, 0.0);
    auto serial = [&] {
        std::vector<double> x = base;
        for (int k = 0; k < count; ++k) {
            apply(x, moves[k]);
            values[k] = one(lik_, sink_, x, k);
            restore(x, base, moves[k]);
        }
    };
    if (!sidebyside(count, weight)) return serial();
    ready();
    const int parts = threads_, calls = lik_.nfcalls;
    // Part t of the points on likelihood lik; the caller's part, the last, on the likelihood itself.
    auto part = [&](int t, Likelihood& lik) {
        NullSink quiet;
        std::vector<double> y = base;
        for (int k = count * t / parts, end = count * (t + 1) / parts; k < end; ++k) {
            apply(y, moves[k]);
            values[k] = one(lik, quiet, y, k);
            restore(y, base, moves[k]);
        }
    };
    if (!crew_) crew_ = std::make_unique<Crew>(parts - 1);
    bool failed = false;
    crew_->start([&](int t) { part(t, copies_[t]); });
    try {
        part(parts - 1, lik_);
    } catch (const FatalError&) {
        failed = true;
    }
    try {
        crew_->finish();
    } catch (const FatalError&) {
        failed = true;
    }
    if (failed) {
        // The evaluation at the base succeeded, so no point should fail; if one does, the points
        // are evaluated again in order, and the failure is reported where it occurs.
        lik_.nfcalls = calls;
        return serial();
    }
    lik_.nfcalls = calls;
    replay(values, count);
}

void Team::values(const std::vector<double>& base, const std::vector<Move>& moves, std::vector<double>& values) {
    batch(base, moves, values, 1,
          [](Likelihood& lik, Sink& sink, const std::vector<double>& x, int) { return est(lik, sink, x); });
}

void Team::gradients(const std::vector<double>& base, const std::vector<Move>& moves,
                     std::vector<std::vector<double>>& grads, std::vector<double>& values) {
    grads.assign(moves.size(), {});
    batch(base, moves, values, 3, [&](Likelihood& lik, Sink& sink, const std::vector<double>& x, int k) {
        return gradient(lik, sink, x, grads[k]);
    });
}

void Team::each(const std::vector<double>& base, const std::vector<Move>& moves, std::vector<double>& values,
                int weight, const Point& one) {
    batch(base, moves, values, weight, one);
}
