// The jobs run on a few threads started once and kept for the process:
// starting threads for each image's count costs more than it saves.
#include "platform/side_by_side.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tabrix::platform {

namespace {

struct Task {
    std::function<void()> job;
    bool done = false;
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
        m_changed.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }

    void Submit(const std::shared_ptr<Task>& task) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(task);
        }
        m_changed.notify_all();
    }

    // Waits for task; meanwhile runs queued tasks itself, so that a pool
    // without threads (the system refused them) still gets them run.
    void Wait(Task& task) {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!task.done) {
            if (m_queue.empty()) {
                m_changed.wait(lock);
                continue;
            }
            RunFront(lock);
        }
    }

private:
    WorkerPool() {
        unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        unsigned count = std::min(cores - 1, 4u);
        try {
            for (unsigned i = 0; i < count; ++i) m_threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer threads, or none: Wait runs what they would have.
        }
    }

    void Work() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) return;  // stopping, nothing left
            RunFront(lock);
        }
    }

    // Runs the first queued task without the lock held.
    void RunFront(std::unique_lock<std::mutex>& lock) {
        std::shared_ptr<Task> task = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        task->job();
        lock.lock();
        task->done = true;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;  // a task queued or done, or the pool stopping
    std::deque<std::shared_ptr<Task>> m_queue;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

}  // namespace

void RunSideBySide(std::span<const std::function<void()>> jobs) {
    if (jobs.empty()) return;
    WorkerPool& pool = WorkerPool::Instance();
    std::vector<std::shared_ptr<Task>> tasks;
    for (size_t i = 1; i < jobs.size(); ++i) {
        tasks.push_back(std::make_shared<Task>(Task{jobs[i]}));
        pool.Submit(tasks.back());
    }
    jobs[0]();
    for (const std::shared_ptr<Task>& task : tasks) pool.Wait(*task);
}

}  // namespace tabrix::platform
