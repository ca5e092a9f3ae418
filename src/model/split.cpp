// Split: the parts of one evaluation on the threads, and the scratch likelihoods of the threads.
#include "split.h"

#include <atomic>
#include <exception>

Split::Split(int threads) {
    if (threads > 1) {
        crew_ = std::make_unique<Crew>(threads - 1);
        scratch_.resize(static_cast<std::size_t>(threads) - 1);
    }
}

void Split::run(int parts, const std::function<void(int part, int thread)>& job) {
    if (!crew_ || parts < 2) {
        for (int k = 0; k < parts; ++k) job(k, 0);
        return;
    }
    // Parts are taken in turn by whichever thread is free: which thread runs a part changes
    // nothing it computes.
    std::atomic<int> next{0};
    auto loop = [&](int thread) {
        for (int k; (k = next.fetch_add(1)) < parts;) job(k, thread);
    };
    crew_->start([&](int worker) { loop(worker + 1); });
    std::exception_ptr failed;
    try {
        loop(0);
    } catch (...) {
        failed = std::current_exception();
        next.store(parts);
    }
    crew_->finish();
    if (failed) std::rethrow_exception(failed);
}

void Split::mirror(const Likelihood& lik) {
    for (Likelihood& s : scratch_) {
        s.study = lik.study, s.hist = lik.hist, s.model = lik.model;
        s.nest = lik.nest, s.nsig = lik.nsig, s.itrans = lik.itrans;
        s.par = lik.par;
        s.chi = lik.chi;
        s.estphi = lik.estphi, s.estp = lik.estp, s.estpi = lik.estpi, s.estdlt = lik.estdlt, s.estdep = lik.estdep;
        s.estcap = lik.estcap, s.estsex = lik.estsex, s.estfac = lik.estfac, s.estfail = lik.estfail;
        s.estterm = lik.estterm, s.estrowat = lik.estrowat;
        s.estcell.assign(lik.estcell.size(), 0.0);
        s.estmark.assign(lik.estmark.size(), 0);
    }
}
