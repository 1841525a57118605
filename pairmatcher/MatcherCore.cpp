/*
 * Builds the matching core for the working size and settles how many threads it uses. A processor
 * without the needed instructions and a failed construction both end in one console line and a
 * null pointer, so a caller has only the pointer to test.
 */
#include "pairmatcher/MatcherCore.h"

#include <algorithm>
#include <new>
#include <thread>

#include "common/Console.h"
#include "common/Contracts.h"

namespace matcher {

namespace {

constexpr int kWorkWidth = contracts::kWorkWidth;
constexpr int kWorkHeight = contracts::kWorkHeight;
constexpr int kStayLimit = 2;
constexpr int kMaxCoreThreads = 4;
const uint8_t kBackground[3] = {255, 0, 0};  // pure blue in image byte order

}  // namespace

bool processorRunsCore() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

std::unique_ptr<CDP> createMatcherCore(bool processorSupported, int threads) {
  if (!processorSupported) {
    common::writeLine("ERROR: The 2DCDP core needs a processor with AVX2 and FMA instructions");
    return nullptr;
  }
  std::unique_ptr<CDP> core;
  try {
    core = std::make_unique<CDP>(kWorkWidth, kWorkHeight, kWorkWidth, kWorkHeight, kStayLimit,
                                 kStayLimit, kBackground);
  } catch (const std::bad_alloc&) {
  } catch (const cv::Exception&) {}
  // Both exceptions are swallowed above, so a failed construction arrives here as a null pointer.
  if (!core) {
    common::writeLine("ERROR: m_core2dcdp memory allocation error");
    return nullptr;
  }
  core->SetStayLimits(kStayLimit, kStayLimit);
  core->SetPickCount(1);
  core->SetBackgroundColor(0, 0, 255);
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency may return 0 when the count is unknown, which the clamp raises to 1; 16
  // becomes 4. A requested count is passed on uncapped.
  core->SetThreadCount(threads > 0 ? threads : std::clamp(cores, 1, kMaxCoreThreads));
  return core;
}

}  // namespace matcher
