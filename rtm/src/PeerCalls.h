// How the runtime judges a call to another program that failed, and the deadlines such
// calls get from the settings.
#ifndef RTM_SRC_PEERCALLS_H
#define RTM_SRC_PEERCALLS_H

#include <string>

#include <omniORB4/CORBA.h>

#include <rtm/RTC.h>

namespace rtm {
enum PeerFailure {
  kPeerSlow,         // the call ran out of time: the peer is there but did not answer
  kPeerUnreachable,  // no connection could be made or it broke: gone if it lasts
  kPeerGone,         // the peer's object no longer exists
  kCallRefused       // the peer or the ORB refused this one call (too large, malformed, ...)
};
PeerFailure classifyFailure(const CORBA::Exception& e);

// Seconds from a setting; the fallback when it is absent or not a number of at least 0.
double secondsSetting(const std::string& text, double fallback);
// The setting of a connection: its connector property, else the program's rtc.conf key.
double connectionSeconds(const RTC::ConnectorProfile& profile, const std::string& key,
                         double fallback);
// omniORB deadlines are whole milliseconds, 0 meaning none: a positive time keeps at least 1.
CORBA::ULong deadlineMilliseconds(double seconds);
// "10 s", "0.5 s"
std::string secondsText(double seconds);
}  // namespace rtm

#endif
