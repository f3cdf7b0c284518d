/*
 * Runs work off the calling thread on two process-wide pools: a fixed one whose threads share a
 * queue, and an elastic one that starts a thread when too few are idle for what is queued.
 * run_blocking queues a body on the elastic pool, run_guarded turns a throw into a failure, and
 * the continuation gets the result on that same thread. The pools are created on first use and
 * never destroyed, because their detached threads go on using them.
 */
#include "main/runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zrt::main {

namespace {

constexpr auto idle_thread_lifetime = std::chrono::seconds(10);

class WorkerPool {
public:
    explicit WorkerPool(unsigned count) {
        // The mutex, condition and queue are already built when this body runs, so a new thread
        // may use them at once.
        for (unsigned i = 0; i < count; ++i) std::thread([this] { run(); }).detach();
    }
    void submit(std::function<void()> task) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(task));
        }
        m_wake.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_queue.empty(); });
                task = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // Runs without the lock, so other workers can take tasks meanwhile. A task must not
            // throw: an exception leaving a thread's function ends the process.
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
};

// A thread for every running call: a call never waits for another to free a thread.
class ElasticPool {
public:
    void submit(std::function<void()> task) {
        bool start_thread;
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(task));
            // Compares idle threads with the whole queue, because a notified thread still counts
            // as idle until it wakes. With one idle thread, a first task gives 1 < 1 and wakes it;
            // a second one arriving before it wakes gives 1 < 2 and starts a thread.
            start_thread = m_idle < m_queue.size();
            if (start_thread) ++m_threads;
        }
        if (start_thread)
            std::thread([this] { run(); }).detach();
        else
            m_wake.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_queue.empty()) {
                ++m_idle;
                // The queue is checked once more when the time runs out, so a task that arrives at
                // the last moment is still taken. On false the lock is held and the queue is
                // empty, so no submit can count on a thread that is leaving.
                bool woke = m_wake.wait_for(lock, idle_thread_lifetime, [this] { return !m_queue.empty(); });
                --m_idle;
                if (!woke) {
                    --m_threads;
                    return;
                }
            }
            auto task = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            task();
            // Destroys the task's captures before the lock is taken again, so a destructor that is
            // slow or submits more work cannot block the pool.
            task = nullptr;
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    size_t m_idle = 0;
    size_t m_threads = 0;
};

WorkerPool& workers() {
    // hardware_concurrency may return 0 when the count is unknown; 0 or 2 gives four workers, 16
    // gives sixteen.
    static auto* pool = new WorkerPool(std::max(4u, std::thread::hardware_concurrency()));
    return *pool;
}

ElasticPool& blocking() {
    static auto* pool = new ElasticPool();
    return *pool;
}

}  // namespace

void spawn_task(std::function<void()> task) { workers().submit(std::move(task)); }

void spawn_blocking(std::function<void()> task) { blocking().submit(std::move(task)); }

Result<Json> run_guarded(const std::function<Result<Json>()>& body) {
    try {
        return body();
    } catch (...) {
        return fail("tarefa interrompida");
    }
}

void run_blocking(std::function<Result<Json>()> body, std::function<void(Result<Json>)> then) {
    // `then` runs outside the guard, so it must not throw.
    spawn_blocking([body = std::move(body), then = std::move(then)] { then(run_guarded(body)); });
}

}  // namespace zrt::main
