// Tally: the count of a step's finished parts, told to a sink as they finish. The parts may finish
// on several threads; the sink hears of them one at a time, in the order they finish. The count
// starts at 0 of total (nothing when total is 0) and ends when the Tally does.
#pragma once

#include <mutex>
#include <string>

#include "brantolex/sink.h"

class Tally {
  public:
    Tally(Sink& sink, std::string what, long total) : sink_(sink), what_(std::move(what)), total_(total) {
        if (total_ > 0) sink_.count(what_, 0, total_);  // a part of a sharded run may have none to run
    }
    ~Tally() { sink_.counted(); }
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;

    void done() {
        std::lock_guard<std::mutex> lock(guard_);
        sink_.count(what_, ++finished_, total_);
    }

  private:
    Sink& sink_;
    std::string what_;
    long total_;
    long finished_ = 0;
    std::mutex guard_;
};
