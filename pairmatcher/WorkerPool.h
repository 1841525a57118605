// Threads kept between runs of the matcher: starting a thread costs more than a tenth of
// a millisecond on some machines, and a run starts two groups of them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace matcher {

// Waits between threads are short: spins until done() holds or the limit has passed,
// first with pause hints, then giving the processor away. Returns done().
template <class Condition>
bool spinUntil(Condition done, std::chrono::steady_clock::duration limit =
                                   std::chrono::steady_clock::duration::max()) {
  constexpr int kPausedSpins = 4096;
  const auto start = std::chrono::steady_clock::now();
  for (int spins = 0; !done(); ++spins) {
    if (spins < kPausedSpins) {
      __builtin_ia32_pause();
    } else if (std::chrono::steady_clock::now() - start >= limit) {
      return false;
    } else {
      std::this_thread::yield();
    }
  }
  return true;
}

class WorkerPool {
 public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // Runs job(0) on the calling thread and job(1) .. job(threads - 1) on workers, and
  // returns when all have returned. Workers are started the first time they are needed.
  void run(int threads, const std::function<void(int)>& job);

 private:
  void work(int index);

  std::mutex m_mutex;
  std::condition_variable m_started;   // a new job, or the end
  std::condition_variable m_finished;  // the last worker of a job is done
  std::vector<std::thread> m_workers;  // worker i runs part i + 1
  const std::function<void(int)>* m_job = nullptr;
  int m_parts = 0;                // parts of the current job, the caller's included
  std::atomic<int> m_running{0};  // workers still in the current job
  std::atomic<uint64_t> m_generation{0};
  bool m_stopping = false;
};

}  // namespace matcher
