/*
 * Reads the configured cycle mode, changes the rate of a component's first owned execution context
 * for live running, and stamps sets with one time. LiveRate::enter and leave work as a pair
 * through m_savedRate: above zero it holds the rate to give back, otherwise there is nothing to
 * undo.
 */
#include "common/LiveCycle.h"

#include "common/Console.h"

namespace common {

const char* const kCycleParameter = "cycle";
const char* const kFixedCycle = "fixed";
const char* const kLiveCycle = "live";

bool isLiveCycle(const std::string& value) {
  if (value == kLiveCycle) return true;
  if (value != kFixedCycle) {
    writeLine(std::string("WARNING: Unknown ") + kCycleParameter + " \"" + value + "\"; \"" +
              kFixedCycle + "\" is used");
  }
  return false;
}

namespace {

RTC::ExecutionContext_ptr firstOwnedContext(RTC::RTObject_impl& component) {
  RTC::ExecutionContextList_var contexts = component.get_owned_contexts();
  if (contexts->length() == 0) return RTC::ExecutionContext::_nil();
  // The list releases its references when it goes out of scope, so the caller gets one of its own,
  // which its _var releases.
  return RTC::ExecutionContext::_duplicate(contexts[0]);
}

}  // namespace

void LiveRate::enter(RTC::RTObject_impl& component, bool live) {
  if (!live) return;
  RTC::ExecutionContext_var context = firstOwnedContext(component);
  if (CORBA::is_nil(context)) return;
  // Saves only once: a second enter without a leave would otherwise remember kLiveRate as the rate
  // to return to.
  if (m_savedRate <= 0.0) m_savedRate = context->get_rate();
  context->set_rate(kLiveRate);
}

void LiveRate::leave(RTC::RTObject_impl& component) {
  if (m_savedRate <= 0.0) return;
  RTC::ExecutionContext_var context = firstOwnedContext(component);
  if (!CORBA::is_nil(context)) context->set_rate(m_savedRate);
  // Cleared even when no context was found, so the next enter saves a fresh rate.
  m_savedRate = 0.0;
}

void stampSet(RTC::MultiCameraImages& set, const RTC::Time& tm) {
  set.tm = tm;
  for (CORBA::ULong k = 0; k < set.images.length(); ++k) set.images[k].tm = tm;
}

}  // namespace common
