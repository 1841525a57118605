// A deadline setting of rtc.conf (seconds, fractions allowed) as the milliseconds omniORB
// takes. No middleware here.
#pragma once

#include <string>

namespace common {

// text: seconds as written ("10", "0.3", " 2 "); 0 means no deadline. A text that is no
// number of seconds >= 0 (empty, "bogus", "-1", "inf") gives fallbackSeconds. A deadline of
// a fraction of a millisecond is one millisecond, and one too long for omniORB is its most.
unsigned long deadlineMilliseconds(const std::string& text, double fallbackSeconds);

}  // namespace common
