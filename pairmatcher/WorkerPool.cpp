#include "pairmatcher/WorkerPool.h"

#include <chrono>

namespace matcher {

namespace {

// A worker that has just finished watches a while for the next job before it sleeps: a
// run's second group of parts follows its first within a fraction of a millisecond. The
// caller, done with its part, watches for the others the same way: waking a sleeping
// thread takes long on a busy machine.
constexpr std::chrono::microseconds kWatchBeforeSleeping{300};
constexpr std::chrono::microseconds kWatchForWorkers{2000};

}  // namespace

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_generation.fetch_add(1, std::memory_order_release);
  }
  m_started.notify_all();
  for (std::thread& worker : m_workers) worker.join();
}

void WorkerPool::run(int threads, const std::function<void(int)>& job) {
  if (threads <= 1) {
    job(0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    while (static_cast<int>(m_workers.size()) < threads - 1) {
      const int index = static_cast<int>(m_workers.size()) + 1;
      m_workers.emplace_back([this, index] { work(index); });
    }
    m_job = &job;
    m_parts = threads;
    m_running = threads - 1;
    m_generation.fetch_add(1, std::memory_order_release);
  }
  m_started.notify_all();
  job(0);
  spinUntil([&] { return m_running.load(std::memory_order_acquire) == 0; }, kWatchForWorkers);
  std::unique_lock<std::mutex> lock(m_mutex);
  m_finished.wait(lock, [&] { return m_running.load(std::memory_order_relaxed) == 0; });
  m_job = nullptr;
}

void WorkerPool::work(int index) {
  uint64_t seen = 0;
  for (;;) {
    spinUntil([&] { return m_generation.load(std::memory_order_acquire) != seen; },
              kWatchBeforeSleeping);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_started.wait(lock, [&] { return m_generation.load(std::memory_order_relaxed) != seen; });
    if (m_stopping) return;
    seen = m_generation.load(std::memory_order_relaxed);
    if (index >= m_parts) continue;  // a job with fewer parts than workers
    const std::function<void(int)>& job = *m_job;
    lock.unlock();
    job(index);
    lock.lock();
    if (m_running.fetch_sub(1, std::memory_order_acq_rel) == 1) m_finished.notify_one();
  }
}

}  // namespace matcher
