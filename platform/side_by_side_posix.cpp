// The jobs run on threads started once and kept for the process: starting
// threads for each image's count costs more than it saves. Idle threads
// sleep until jobs come and are woken by them; nobody spins.
#include "platform/side_by_side.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/digest.h"

namespace tabrix::platform {

namespace {

// One call's jobs. Anyone may take the next untaken job; the last one done
// wakes the caller.
struct Batch {
    std::span<const std::function<void()>> jobs;
    std::atomic<size_t> next{0};
    std::atomic<size_t> left{0};

    bool Exhausted() const { return next.load(std::memory_order_relaxed) >= jobs.size(); }

    void RunTakenJobs() {
        for (;;) {
            size_t job = next.fetch_add(1, std::memory_order_relaxed);
            if (job >= jobs.size()) return;
            jobs[job]();
            if (left.fetch_sub(1, std::memory_order_acq_rel) == 1) left.notify_all();
        }
    }
};

class WorkerPool {
public:
    static WorkerPool& Instance() {
        static WorkerPool pool;
        return pool;
    }

    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }

    void Keep(unsigned count) {
        std::lock_guard<std::mutex> lock(m_mutex);
        try {
            while (m_threads.size() < count) m_threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer threads, or none: callers run what they would have.
        }
    }

    void Run(std::span<const std::function<void()>> jobs) {
        auto batch = std::make_shared<Batch>();
        batch->jobs = jobs;
        batch->left.store(jobs.size(), std::memory_order_relaxed);
        if (jobs.size() > 1) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Queued even when no thread is idle yet: threads just started
            // have not gone to sleep, and busy ones take what is left when
            // they are free. The caller takes jobs too, so none waits for
            // a thread, and a thread that comes late finds the jobs taken.
            size_t helpers = std::min<size_t>(m_threads.size(), jobs.size() - 1);
            if (helpers > 0) m_queue.push_back(batch);
            for (size_t i = 0; i < helpers; ++i) m_wake.notify_one();
        }
        batch->RunTakenJobs();
        for (size_t left = batch->left.load(std::memory_order_acquire); left != 0;
             left = batch->left.load(std::memory_order_acquire))
            batch->left.wait(left, std::memory_order_acquire);
    }

private:
    WorkerPool() {
        PrepareCryptoLibrary();
        Keep(UsableCores() - 1);
    }

    void Work() {
        // The ending signals go to threads that make no temporary files
        // unguarded; see temporary_files_posix.cpp.
        sigset_t ending;
        sigemptyset(&ending);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
        pthread_sigmask(SIG_BLOCK, &ending, nullptr);
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping) return;
            std::shared_ptr<Batch> batch = m_queue.front();
            if (batch->Exhausted()) {
                m_queue.pop_front();
                continue;
            }
            lock.unlock();
            batch->RunTakenJobs();
            lock.lock();
            if (!m_queue.empty() && m_queue.front() == batch) m_queue.pop_front();
        }
    }

    std::mutex m_mutex;  // guards everything below
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Batch>> m_queue;  // batches that may have untaken jobs
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// The shared state of one RunInOrder call.
struct InOrder {
    std::mutex mutex;
    std::condition_variable room;  // a finish made room for another job
    size_t next = 0;               // the next job to start
    size_t finished = 0;           // jobs finished, in order
    bool finishing = false;        // a thread is calling finish
    std::vector<bool> done;        // by slot: its job has run, its finish not yet
};

}  // namespace

unsigned UsableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

void KeepThreads(unsigned count) { WorkerPool::Instance().Keep(count); }

void RunSideBySide(std::span<const std::function<void()>> jobs) {
    if (jobs.empty()) return;
    if (jobs.size() == 1) return jobs[0]();
    WorkerPool::Instance().Run(jobs);
}

void RunInOrder(size_t count, unsigned threads, size_t window, const InOrderJob& job,
                const std::function<void(size_t, size_t)>& finish) {
    window = std::max<size_t>(1, window);
    InOrder state;
    state.done.assign(window, false);
    auto work = [&] {
        std::unique_lock<std::mutex> lock(state.mutex);
        for (;;) {
            state.room.wait(lock, [&] { return state.next >= count || state.next < state.finished + window; });
            if (state.next >= count) return;
            size_t index = state.next++;
            bool first = state.finished == index;
            lock.unlock();
            // Every job before this one has started, so the earliest
            // unfinished one runs on a thread of its own and finishes.
            auto awaitTurn = [&state, index] {
                std::unique_lock<std::mutex> turn(state.mutex);
                state.room.wait(turn, [&] { return state.finished == index; });
            };
            job(index, index % window, first, awaitTurn);
            lock.lock();
            state.done[index % window] = true;
            // One thread finishes at a time; one busy finishing sees this
            // job done when it looks next.
            if (state.finishing) continue;
            state.finishing = true;
            while (state.finished < count && state.done[state.finished % window]) {
                size_t ready = state.finished;
                lock.unlock();
                finish(ready, ready % window);
                lock.lock();
                state.done[ready % window] = false;
                ++state.finished;
                state.room.notify_all();
            }
            state.finishing = false;
        }
    };
    threads = std::max(1u, threads);
    if (threads > 1) KeepThreads(threads - 1);
    std::vector<std::function<void()>> loops(std::min<size_t>(threads, std::max<size_t>(count, 1)), work);
    RunSideBySide(loops);
}

}  // namespace tabrix::platform
