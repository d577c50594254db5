// The jobs run on a few threads started once and kept for the process:
// starting threads for each image's count costs more than it saves. Waking
// a sleeping thread costs about as much as counting a piece, so a thread
// that has run its jobs looks for the next ones a short while before it
// sleeps, and the caller looks for its jobs' end a short while before it
// sleeps too: over a folder of images the next jobs come that soon.
#include "platform/side_by_side.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tabrix::platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLookBeforeSleeping = std::chrono::microseconds(100);

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits while value holds old: first looking, then asleep. Returns the
// new value.
template <typename T>
T AwaitChange(const std::atomic<T>& value, T old) {
    Clock::time_point until = Clock::now() + kLookBeforeSleeping;
    for (unsigned looks = 0;; ++looks) {
        T now = value.load(std::memory_order_acquire);
        if (now != old) return now;
        if (looks % 64 == 63 && Clock::now() > until) break;
        Pause();
    }
    for (;;) {
        value.wait(old, std::memory_order_acquire);
        T now = value.load(std::memory_order_acquire);
        if (now != old) return now;
    }
}

// One call's jobs. Anyone may take the next untaken job; the last one done
// wakes the caller.
struct Batch {
    std::span<const std::function<void()>> jobs;
    std::atomic<size_t> next{0};
    std::atomic<size_t> left{0};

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
        m_stopping.store(true, std::memory_order_release);
        m_round.fetch_add(1, std::memory_order_acq_rel);
        m_round.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }

    void Run(std::span<const std::function<void()>> jobs) {
        auto batch = std::make_shared<Batch>();
        batch->jobs = jobs;
        batch->left.store(jobs.size(), std::memory_order_relaxed);
        if (!m_threads.empty()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_batch = batch;
            }
            m_round.fetch_add(1, std::memory_order_acq_rel);
            m_round.notify_all();
        }
        batch->RunTakenJobs();
        for (size_t left = batch->left.load(std::memory_order_acquire); left != 0;)
            left = AwaitChange(batch->left, left);
    }

private:
    WorkerPool() {
        unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        unsigned count = std::min(cores - 1, 3u);
        try {
            for (unsigned i = 0; i < count; ++i) m_threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer threads, or none: the caller runs what they would have.
        }
    }

    void Work() {
        uint64_t seen = 0;
        for (;;) {
            seen = AwaitChange(m_round, seen);
            if (m_stopping.load(std::memory_order_acquire)) return;
            std::shared_ptr<Batch> batch;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                batch = m_batch;
            }
            // A round already over leaves nothing to take; the batch is
            // kept alive by this reference meanwhile.
            if (batch) batch->RunTakenJobs();
        }
    }

    std::mutex m_mutex;  // guards m_batch
    std::shared_ptr<Batch> m_batch;
    std::atomic<uint64_t> m_round{0};  // bumped for each batch, and to stop
    std::atomic<bool> m_stopping{false};
    std::vector<std::thread> m_threads;
};

}  // namespace

void RunSideBySide(std::span<const std::function<void()>> jobs) {
    if (jobs.empty()) return;
    WorkerPool::Instance().Run(jobs);
}

}  // namespace tabrix::platform
