// How a component of the live chain runs: "fixed", on the cycles it was made with, or
// "live", at the rate the cameras give: its execution context runs fast and each cycle
// does at once what waiting data allows, so a set goes through without waiting periods.
// Also the time stamps that travel with a set: every value sent on behalf of a set
// carries the capture time of that set.
#pragma once

#include <string>

#include <rtm/idl/InterfaceDataTypesSkel.h>
#include <rtm/RTObject.h>

namespace common {

// The configuration parameter: name, default, widget and constraint.
extern const char* const kCycleParameter;  // "cycle"
extern const char* const kFixedCycle;      // "fixed"
extern const char* const kLiveCycle;       // "live"

// Cycles a second of a live component's execution context: a set waits at most a
// millisecond in a port before it is taken.
const double kLiveRate = 1000.0;

// True for "live". Any value other than "fixed" and "live" writes
// "WARNING: Unknown cycle "<value>"; "fixed" is used".
bool isLiveCycle(const std::string& value);

// The rate of the component's own execution context while it runs live.
class LiveRate {
 public:
  // When live, remembers the context's rate and sets kLiveRate; otherwise nothing.
  void enter(RTC::RTObject_impl& component, bool live);
  // Gives back the remembered rate, if enter changed it.
  void leave(RTC::RTObject_impl& component);

 private:
  double m_savedRate = 0.0;
};

// The set's time stamp on the set and on each of its images.
void stampSet(RTC::MultiCameraImages& set, const RTC::Time& tm);

}  // namespace common
