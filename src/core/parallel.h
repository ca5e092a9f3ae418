// parallel: runs task(0) .. task(count - 1) on up to threads threads. Each task must touch only
// what is its own; which thread runs which task never changes a result. The first exception a task
// throws is thrown again once every thread has stopped (the tasks not yet begun are skipped).
#pragma once

#include <functional>

void parallel(int count, int threads, const std::function<void(int)>& task);
