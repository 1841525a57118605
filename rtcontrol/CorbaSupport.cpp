/*
 * Helpers that stand between the CORBA types and the rest of the library: they turn states, return
 * codes, Any values and property lists into plain ones, fetch a component's execution context,
 * bound how long calls may take, and word CORBA exceptions for the user. Deadlines belong to a
 * thread, so the concurrent runner sets one inside each worker for each task. A call that overruns
 * it raises an exception that isTimeout recognises and describeCorbaFailure reports as no answer.
 */
#include "CorbaSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include <omniORB4/minorCode.h>

namespace rtcontrol {

// Completes the message for a peer that refused a large value; 268435456 bytes are 256 MiB.
const char* const kRaiseMessageLimit =
    "start it with 'corba.args: -ORBgiopMaxMsgSize 268435456' (or larger) in its rtc.conf";

// A value outside the four known states maps to Unknown and does not fail.
State toState(RTC::LifeCycleState state) {
  switch (state) {
    case RTC::CREATED_STATE:
      return State::Created;
    case RTC::INACTIVE_STATE:
      return State::Inactive;
    case RTC::ACTIVE_STATE:
      return State::Active;
    case RTC::ERROR_STATE:
      return State::Error;
    default:
      return State::Unknown;
  }
}

std::string returnCodeName(RTC::ReturnCode_t code) {
  static const char* const names[] = {"RTC_OK",      "RTC_ERROR",        "BAD_PARAMETER",
                                      "UNSUPPORTED", "OUT_OF_RESOURCES", "PRECONDITION_NOT_MET"};
  // The cast makes a negative code a large number, so the single test below guards both ends of
  // the table. Code 5 gives "PRECONDITION_NOT_MET", code 7 "return code 7".
  unsigned index = static_cast<unsigned>(code);
  return index < 6 ? names[index] : "return code " + std::to_string(index);
}

// Tries one type after another; an extraction succeeds only when the Any holds that very type, so
// a short is not caught by the long before it. The string is still owned by the Any and is copied
// into the result.
std::string anyText(const CORBA::Any& value) {
  const char* text = nullptr;
  if (value >>= text) return text;
  CORBA::Long l;
  CORBA::ULong ul;
  CORBA::Short s;
  CORBA::UShort us;
  CORBA::Double d;
  CORBA::Float f;
  char buffer[64];
  if (value >>= l) return std::to_string(l);
  if (value >>= ul) return std::to_string(ul);
  if (value >>= s) return std::to_string(s);
  if (value >>= us) return std::to_string(us);
  if (value >>= d) {
    // %g keeps six significant digits: 3.14159265 becomes "3.14159".
    std::snprintf(buffer, sizeof buffer, "%g", d);
    return buffer;
  }
  if (value >>= f) {
    std::snprintf(buffer, sizeof buffer, "%g", double(f));
    return buffer;
  }
  CORBA::Boolean b;
  // Booleans need the to_boolean wrapper, because CORBA::Boolean may be the same C++ type as
  // another basic type.
  if (value >>= CORBA::Any::to_boolean(b)) return b ? "true" : "false";
  CORBA::TypeCode_var type = value.type();
  if (type->kind() == CORBA::tk_objref) return "<object reference>";
  return "<" + std::string(type->kind() == CORBA::tk_null ? "empty" : "value") + ">";
}

// The first entry of that name wins. An absent name and an empty value both give "", so callers
// cannot tell them apart.
std::string property(const SDOPackage::NVList& list, const std::string& name) {
  for (CORBA::ULong i = 0; i < list.length(); ++i)
    if (name == static_cast<const char*>(list[i].name)) return anyText(list[i].value);
  return "";
}

// Replaces the first entry of that name or appends one, so repeated calls with one name do not
// pile up entries.
void setProperty(SDOPackage::NVList& list, const std::string& name, const std::string& value) {
  for (CORBA::ULong i = 0; i < list.length(); ++i)
    if (name == static_cast<const char*>(list[i].name)) {
      list[i].value <<= value.c_str();
      return;
    }
  CORBA::ULong n = list.length();
  list.length(n + 1);
  list[n].name = name.c_str();
  list[n].value <<= value.c_str();
}

std::vector<NameValue> toNameValues(const SDOPackage::NVList& list) {
  std::vector<NameValue> values;
  for (CORBA::ULong i = 0; i < list.length(); ++i)
    values.push_back({static_cast<const char*>(list[i].name), anyText(list[i].value)});
  return values;
}

RTC::ExecutionContext_ptr firstContext(RTC::RTObject_ptr component, const std::string& name) {
  RTC::ExecutionContextList_var contexts = component->get_owned_contexts();
  if (contexts->length() == 0 || CORBA::is_nil(contexts[0]))
    throw Failure(name + " has no execution context");
  // The list releases its references on return, hence the duplicate. The caller owns it and should
  // hold it in a _var.
  return RTC::ExecutionContext::_duplicate(contexts[0]);
}

// A component's state belongs to an execution context; the one reported is that of the first
// context the component owns.
State stateOf(RTC::RTObject_ptr component, const std::string& name) {
  RTC::ExecutionContext_var context = firstContext(component, name);
  return toState(context->get_component_state(component));
}

bool isTimeout(const CORBA::Exception& error) {
  // A call that ran out of time can surface as TRANSIENT with this omniORB minor code or as
  // TIMEOUT. TRANSIENT with another minor code, such as a refused connection, is no time-out.
  if (const auto* transient = CORBA::TRANSIENT::_downcast(&error))
    return transient->minor() == omni::TRANSIENT_CallTimedout;
  return CORBA::TIMEOUT::_downcast(&error) != nullptr;
}

CallDeadline::CallDeadline(std::chrono::milliseconds within) {
  // Thread deadlines live in the ORB's per-thread state, which only its own threads have.
  if (!omni_thread::self()) {
    omni_thread::create_dummy();
    madeKnown_ = true;
  }
  // A zero or negative span becomes 1 ms. The span is then split for get_time, which adds it to
  // the current time: 1500 ms gives 1 s and 500000000 ns. The result is a point in time, so
  // several calls under one CallDeadline share the span.
  long long ms = std::max<long long>(within.count(), 1);
  unsigned long seconds = 0, nanoseconds = 0;
  omni_thread::get_time(&seconds, &nanoseconds, static_cast<unsigned long>(ms / 1000),
                        static_cast<unsigned long>(ms % 1000) * 1000000UL);
  omniORB::setClientThreadCallDeadline(seconds, nanoseconds);
}

CallDeadline::~CallDeadline() {
  // Reset before the dummy is released, because the setting is stored with the thread's ORB
  // identity. Only an identity made by the constructor is given back.
  omniORB::setClientThreadCallTimeout(0);  // back to the ORB-wide call time-out
  if (madeKnown_) omni_thread::release_dummy();
}

void runConcurrently(const std::vector<std::function<void()>>& tasks,
                     std::chrono::milliseconds deadline) {
  // Enough threads for every peer of a large system at once; more tasks wait their turn.
  const size_t kMostThreads = 32;
  // The shared counter hands out each index once. With 40 tasks, 32 threads start and the
  // remaining 8 tasks go to whichever threads finish first.
  std::atomic<size_t> next{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto work = [&] {
    for (size_t i = next++; i < tasks.size(); i = next++) {
      try {
        // Created per task, so time spent waiting for a thread does not count against the
        // deadline.
        CallDeadline bound(deadline);
        tasks[i]();
      } catch (...) {
        std::lock_guard<std::mutex> lock(failureMutex);
        // Only the first failure is kept and the other tasks still run. It is rethrown after all
        // threads have joined, as they use this function's local variables by reference.
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  for (size_t k = 0; k < std::min(tasks.size(), kMostThreads); ++k) threads.emplace_back(work);
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

std::string describeCorbaFailure(const CORBA::Exception& error, const std::string& what) {
  std::string kind = error._name();
  std::string minor;
  if (const auto* system = CORBA::SystemException::_downcast(&error))
    if (const char* text = system->NP_minorString()) minor = text;
  // The longer text must be tested first: "MessageSizeExceedLimit" is its beginning and would
  // match the server's case as well.
  if (kind == "MARSHAL" && minor.find("MessageSizeExceedLimitOnServer") != std::string::npos)
    return what +
           " refused a value larger than it accepts (MARSHAL, message size above its limit): " +
           kRaiseMessageLimit;
  if (kind == "MARSHAL" && minor.find("MessageSizeExceedLimit") != std::string::npos)
    return what +
           ": a message above this tool's size limit (MARSHAL, message size); the peer must send "
           "less, "
           "or the limit -ORBgiopMaxMsgSize be raised on both sides";
  // Must precede the TRANSIENT test, since a timed-out call can be a TRANSIENT too and would
  // otherwise be reported as a program that is not running.
  if (isTimeout(error)) return what + " is not answering (no answer within its deadline)";
  if (kind == "TRANSIENT" || kind == "COMM_FAILURE")
    return what + " does not answer (is its program running?)";
  if (kind == "OBJECT_NOT_EXIST") return what + " no longer exists";
  if (kind == "NO_IMPLEMENT") return what + " does not support this operation";
  return what + ": CORBA exception " + kind + (minor.empty() ? "" : " (" + minor + ")");
}

}  // namespace rtcontrol
