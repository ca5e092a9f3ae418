// Sink: where a computation's console output goes while it runs. trace: the lines of standard output
// that follow the work (evaluation counts, the steps of the variance step); information: the
// information lines of the error stream (memory used); progress: a line that shows how far a long
// step has come; warning: a warning the console shows at once, among the trace lines. A library
// caller and the refits of multiple starts and of the bootstrap pass a NullSink, which writes
// nothing; the program's Report writes them to its console. count: how far a step of many parts
// has come (the replicates of a bootstrap, the random starts, a fit's evaluations): done of total,
// total 0 when the end is not known; counted: that step has ended. A step run on several threads
// calls them one thread at a time (Tally). tmem counts the bytes of the tables created so far,
// which the information lines report; it has no other effect.
#pragma once

#include <string>

class Sink {
  public:
    virtual ~Sink() = default;
    virtual void trace(const std::string&) {}
    virtual void information(const std::string&) {}
    virtual void progress(const std::string&) {}
    virtual void warning(const std::string&) {}
    virtual void count(const std::string&, long, long) {}
    virtual void counted() {}

    long tmem = 0;
};

// NullSink: a sink that writes nothing.
class NullSink : public Sink {};
