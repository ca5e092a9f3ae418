// Crew: threads that wait between jobs, for work cut into many short jobs (the points of one
// difference gradient after another), where starting threads for each job would cost more than
// some jobs take. start(task) has task(0) .. task(size() - 1) run, one on each thread, while the
// caller goes on with its own share; finish() waits for them and throws again the first exception
// a task threw. The threads stop when the crew goes.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class Crew {
  public:
    explicit Crew(int workers);
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    int size() const { return static_cast<int>(threads_.size()); }
    void start(std::function<void(int)> task);
    void finish();

  private:
    void work(int index);

    std::mutex guard_;
    std::condition_variable go_, done_;
    std::function<void(int)> task_;
    long job_ = 0;     // the job the threads are to run; each runs it once
    int running_ = 0;  // threads still running the job
    bool stop_ = false;
    std::exception_ptr first_;
    std::vector<std::thread> threads_;
};
