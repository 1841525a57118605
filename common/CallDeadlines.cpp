/*
 * Turns two configuration properties into omniORB client call timeouts, one for the whole process
 * and one for a single object reference, where it takes precedence over the first.
 */
#include "CallDeadlines.h"

#include <string>

#include <omniORB4/CORBA.h>

#include "DeadlineSetting.h"

namespace common {

namespace {

const double kDefaultPutSeconds = 10.0;
const double kDefaultServiceCallSeconds = 3.0;

}  // namespace

void applyCallDeadline(RTC::Manager& manager) {
  const std::string text = manager.getConfig().getProperty("dataport.put_timeout");
  omniORB::setClientCallTimeout(
      static_cast<CORBA::ULong>(deadlineMilliseconds(text, kDefaultPutSeconds)));
}

void boundServiceCalls(CORBA::Object_ptr provider) {
  // A nil reference has no object to carry a timeout, so nothing is set.
  if (CORBA::is_nil(provider)) return;
  const std::string text =
      RTC::Manager::instance().getConfig().getProperty("serviceport.call_timeout");
  omniORB::setClientCallTimeout(
      provider, static_cast<CORBA::ULong>(deadlineMilliseconds(text, kDefaultServiceCallSeconds)));
}

}  // namespace common
