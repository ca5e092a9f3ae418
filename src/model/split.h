// Split: one evaluation's cells spread over threads, for fits that evaluate one point at a time
// (the exact gradient). The cells are cut into parts of a fixed size whatever the number of
// threads, each part's sums are formed on its own, and the parts' sums are added part after part
// in their order: the digits depend on the study alone, never on the threads. A study of fewer
// than two parts is evaluated as one, in the order of the plain evaluation.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "../core/crew.h"
#include "likelihood.h"

// Cells (positions of the covariate walk) in one part.
constexpr int split_part = 4096;

// parts: the parts count cells are cut into; 1 below two parts' worth.
inline int splitparts(int count) { return count < 2 * split_part ? 1 : (count + split_part - 1) / split_part; }

class Split {
  public:
    explicit Split(int threads);
    Split(const Split&) = delete;
    Split& operator=(const Split&) = delete;

    int threads() const { return crew_ ? crew_->size() + 1 : 1; }
    // run: job(part, thread) once for each part 0..parts-1, spread over the threads (thread 0 is
    // the caller's); returns when all have run, throwing again the first exception one threw.
    void run(int parts, const std::function<void(int part, int thread)>& job);
    // scratch(thread): a likelihood of thread's own (1..threads-1) holding lik's tables of the
    // current evaluation (mirror), for work that writes its per-cell tables.
    Likelihood& scratch(int thread) { return scratch_[static_cast<std::size_t>(thread) - 1]; }
    void mirror(const Likelihood& lik);

  private:
    std::unique_ptr<Crew> crew_;
    std::vector<Likelihood> scratch_;
};

// SplitUse: lik evaluated through split for the life of the object (lik.split), then as before.
class SplitUse {
  public:
    SplitUse(Likelihood& lik, Split* split) : lik_(lik), before_(lik.split) { lik.split = split; }
    ~SplitUse() { lik_.split = before_; }
    SplitUse(const SplitUse&) = delete;
    SplitUse& operator=(const SplitUse&) = delete;

  private:
    Likelihood& lik_;
    Split* before_;
};
