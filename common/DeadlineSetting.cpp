/*
 * Turns a text of seconds into whole milliseconds: parse, take the fallback if that fails, then
 * round up and cap. The fallback passes through the same rounding and cap as a written value.
 */
#include "DeadlineSetting.h"

#include <cmath>
#include <cstdlib>

namespace common {

namespace {

const double kMostMilliseconds = 4.0e9;  // omniORB's milliseconds are an unsigned long of 32 bits

bool parseSeconds(const std::string& text, double& seconds) {
  const char* start = text.c_str();
  char* end = nullptr;
  seconds = std::strtod(start, &end);
  if (end == start) return false;
  while (*end == ' ' || *end == '\t') ++end;
  return *end == '\0' && std::isfinite(seconds) && seconds >= 0.0;
}

}  // namespace

unsigned long deadlineMilliseconds(const std::string& text, double fallbackSeconds) {
  double seconds = 0.0;
  if (!parseSeconds(text, seconds)) seconds = fallbackSeconds;
  // Written as a negation so that a fallback that is not a number also gives 0.
  if (!(seconds > 0.0)) return 0;
  // Rounding up keeps a tiny deadline from becoming 0, which means none: 0.0002 s is 0.2 ms and
  // gives 1.
  const double milliseconds = std::ceil(seconds * 1000.0);
  return milliseconds >= kMostMilliseconds ? static_cast<unsigned long>(kMostMilliseconds)
                                           : static_cast<unsigned long>(milliseconds);
}

}  // namespace common
