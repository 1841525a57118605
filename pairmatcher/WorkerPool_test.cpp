#include "pairmatcher/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace matcher {

TEST(WorkerPoolTest, EveryPartRunsOnceInEveryRun) {
  // Growing, shrinking and single-part runs, many times over: a worker that missed a job
  // or ran one twice would show in the counts.
  WorkerPool pool;
  const int threadCounts[] = {4, 2, 4, 1, 3, 4};
  for (int round = 0; round < 200; ++round) {
    for (int threads : threadCounts) {
      std::vector<std::atomic<int>> runs(threads);
      pool.run(threads, [&](int part) { runs[part].fetch_add(1); });
      for (int part = 0; part < threads; ++part) {
        ASSERT_EQ(runs[part].load(), 1)
            << "round " << round << ", " << threads << " threads, part " << part;
      }
    }
  }
}

}  // namespace matcher
