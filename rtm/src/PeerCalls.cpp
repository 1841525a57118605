/*
 * Sorts failed CORBA calls by what they tell about the peer, and turns time settings into seconds,
 * omniORB deadlines and log text.
 */
#include "PeerCalls.h"

#include <cmath>
#include <sstream>

#include <omniORB4/minorCode.h>

#include <coil/stringutil.h>
#include <rtm/Manager.h>
#include <rtm/NVUtil.h>

namespace rtm {
PeerFailure classifyFailure(const CORBA::Exception& e) {
  if (CORBA::OBJECT_NOT_EXIST::_downcast(&e) != 0) {
    return kPeerGone;
  }
  if (CORBA::TIMEOUT::_downcast(&e) != 0) {
    return kPeerSlow;
  }
  if (const CORBA::TRANSIENT* transient = CORBA::TRANSIENT::_downcast(&e)) {
    // omniORB can report an expired deadline as TRANSIENT too; only the minor code tells it from a
    // failed connection.
    return transient->minor() == omni::TRANSIENT_CallTimedout ? kPeerSlow : kPeerUnreachable;
  }
  if (CORBA::COMM_FAILURE::_downcast(&e) != 0) {
    return kPeerUnreachable;
  }
  return kCallRefused;
}

double secondsSetting(const std::string& text, double fallback) {
  double seconds = 0.0;
  if (coil::stringTo(seconds, coil::trim(text).c_str()) && seconds >= 0.0 &&
      std::isfinite(seconds)) {
    return seconds;
  }
  return fallback;
}

double connectionSeconds(const RTC::ConnectorProfile& profile, const std::string& key,
                         double fallback) {
  std::string text;
  // A property that is present but unusable gives the fallback; the program's setting is not
  // consulted then.
  if (NVUtil::findString(profile.properties, key, text)) {
    return secondsSetting(text, fallback);
  }
  return secondsSetting(RTC::Manager::instance().getConfig().getProperty(key), fallback);
}

CORBA::ULong deadlineMilliseconds(double seconds) {
  if (!(seconds > 0.0)) {
    return 0;
  }
  // Rounded up, so 0.0004 s gives 1 ms and not 0; the cap keeps the result within 32 bits.
  const double ms = std::ceil(seconds * 1000.0);
  return ms >= 4.0e9 ? 4000000000u : static_cast<CORBA::ULong>(ms);
}

std::string secondsText(double seconds) {
  std::ostringstream text;
  text << seconds << " s";
  return text.str();
}
}  // namespace rtm
