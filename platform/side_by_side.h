// Jobs at once, where the system gives more threads. Every caller shares
// one set of threads kept for the process, so a batch of images on N
// threads and the pieces of one large file's count never run more threads
// than the cores the process may use (or the batch asked for).
#pragma once

#include <cstddef>
#include <functional>
#include <span>

namespace tabrix::platform {

// The cores this process may run on (its CPU affinity), at least 1; 1
// where the build has no threads.
unsigned UsableCores();

// Keeps at least count threads for side-by-side jobs, beyond the calling
// thread; the kept threads number UsableCores() - 1 unless asked for more.
void KeepThreads(unsigned count);

// Runs the jobs side by side, the first on the calling thread and the
// others on kept threads that are idle, and returns when all are done.
// Jobs no idle thread takes run on the calling thread, one after the
// other; so do all of them where no thread can be had. No job may throw.
void RunSideBySide(std::span<const std::function<void()>> jobs);

// Runs job(index, slot, first, awaitTurn) for index 0 to count - 1 on up
// to threads threads, and finish(index, slot) for each index in order, one
// at a time, once its job and every job before it have run. A job starts
// only while fewer than window jobs wait for their finish, and slot
// (index % window) names the one of window places that holds its results
// meanwhile. first says every earlier job was finished when the job
// started, so that it may write where finish would; awaitTurn waits until
// that is so, for a job whose results grow too large to hold. It never
// waits for ever: the earliest unfinished job has always started, and
// never waits. No job may throw.
using InOrderJob = std::function<void(size_t index, size_t slot, bool first, const std::function<void()>& awaitTurn)>;
void RunInOrder(size_t count, unsigned threads, size_t window, const InOrderJob& job,
                const std::function<void(size_t index, size_t slot)>& finish);

}  // namespace tabrix::platform
