/*
 * Hands one job at a time to waiting threads: start raises job_ under guard_, each thread sees the
 * new number and runs task_, and the last one done wakes finish. Each start needs its finish
 * before the next start, because task_ is called without the lock.
 */
#include "crew.h"

Crew::Crew(int workers) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this, i] { work(i); });
}

Crew::~Crew() {
    {
        std::lock_guard<std::mutex> lock(guard_);
        stop_ = true;
    }
    go_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void Crew::start(std::function<void(int)> task) {
    {
        std::lock_guard<std::mutex> lock(guard_);
        task_ = std::move(task);
        first_ = nullptr;
        running_ = size();
        ++job_;
    }
    go_.notify_all();
}

void Crew::finish() {
    std::unique_lock<std::mutex> lock(guard_);
    done_.wait(lock, [this] { return running_ == 0; });
    if (first_) {
        std::exception_ptr e = first_;
        first_ = nullptr;
        std::rethrow_exception(e);
    }
}

void Crew::work(int index) {
    long seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(guard_);
            // The job number keeps a thread from running one job twice, and lets a thread that was
            // not yet waiting still find it.
            go_.wait(lock, [&] { return stop_ || job_ != seen; });
            if (stop_) return;
            seen = job_;
        }
        std::exception_ptr failure;
        try {
            task_(index);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(guard_);
        if (failure && !first_) first_ = failure;
        if (--running_ == 0) done_.notify_one();
    }
}
