// Sleeping and the time of day.
#ifndef COIL_TIME_H
#define COIL_TIME_H

#include <sys/time.h>

#include <chrono>
#include <thread>

#include <coil/TimeValue.h>

namespace coil {
// Each sleeps for the whole span (a negative span returns at once) and answers 0.
inline unsigned int sleep(unsigned int seconds) {
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return 0;
}

inline int sleep(TimeValue interval) {
  if (interval.sign() > 0) {
    std::this_thread::sleep_for(std::chrono::seconds(interval.sec()) +
                                std::chrono::microseconds(interval.usec()));
  }
  return 0;
}

inline int usleep(unsigned int usec) {
  std::this_thread::sleep_for(std::chrono::microseconds(usec));
  return 0;
}

// The time of day since the epoch.
inline TimeValue gettimeofday() {
  timeval now;
  ::gettimeofday(&now, 0);
  return TimeValue(static_cast<long>(now.tv_sec), static_cast<long>(now.tv_usec));
}
}  // namespace coil

#endif
