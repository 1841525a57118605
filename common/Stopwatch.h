// The steady high-resolution clock behind every timing line of the programs.
#pragma once

#include <chrono>
#include <cstdint>

namespace common {

class Stopwatch {
 public:
  Stopwatch() : m_start(Clock::now()) {}
  void restart() { m_start = Clock::now(); }

  // Whole milliseconds elapsed since construction or the last restart (truncated, as
  // counter ticks * 1000 / frequency in integer arithmetic).
  int64_t elapsedMilliseconds() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count();
  }
  double elapsedSeconds() const {
    return std::chrono::duration<double>(Clock::now() - m_start).count();
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point m_start;
};

}  // namespace common
