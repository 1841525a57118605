// Helpers on the component model's CORBA types shared by the actions of this library, and
// the step from the library's internal exceptions to Result values.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include "Model.h"
#include "RTC.hh"
#include "Result.h"

namespace rtcontrol {

State toState(RTC::LifeCycleState state);
std::string returnCodeName(RTC::ReturnCode_t code);

// A value of an NVList as text: strings as they are, numbers printed, others as
// "<object reference>", "<value>".
std::string anyText(const CORBA::Any& value);
std::string property(const SDOPackage::NVList& list, const std::string& name);
void setProperty(SDOPackage::NVList& list, const std::string& name, const std::string& value);
std::vector<NameValue> toNameValues(const SDOPackage::NVList& list);

// The first owned execution context; throws Failure when there is none.
RTC::ExecutionContext_ptr firstContext(RTC::RTObject_ptr component, const std::string& name);
// The component's state in its first owned context.
State stateOf(RTC::RTObject_ptr component, const std::string& name);

// Whether a call failed because its answer did not come in time (the peer's process is
// there, but stopped or too busy to answer).
bool isTimeout(const CORBA::Exception& error);

// Bounds every CORBA call the current thread makes while it lives: a call still waiting
// `within` from now fails as timed out. Makes the thread known to the ORB when it is not.
// Not nested: the thread's own call time-out is cleared at the end.
class CallDeadline {
 public:
  explicit CallDeadline(std::chrono::milliseconds within);
  ~CallDeadline();
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

 private:
  bool madeKnown_ = false;
};

// Runs the tasks at the same time, each on a thread of its own under a CallDeadline of
// `deadline` from its start, and returns when all have ended: one peer that does not
// answer costs one deadline, not one per peer. The first exception a task throws is
// rethrown here, after all have ended.
void runConcurrently(const std::vector<std::function<void()>>& tasks,
                     std::chrono::milliseconds deadline);

// Turns a CORBA exception into the one line the operator reads: a component that does not
// answer, no longer exists, a value larger than the peer accepts (naming the option that
// raises the limit), ...
std::string describeCorbaFailure(const CORBA::Exception& error, const std::string& what);
// What raises a component's message limit, for messages about values it refused.
extern const char* const kRaiseMessageLimit;

// Runs body and turns what it throws (Failure, CORBA exceptions, others) into an Error.
template <typename Body>
auto capture(Body&& body, const std::string& what = "") -> Result<decltype(body())> {
  try {
    return body();
  } catch (const Failure& failure) {
    return Error{failure.what(), failure.exitCode()};
  } catch (const CORBA::Exception& error) {
    return Error{describeCorbaFailure(error, what.empty() ? "the call" : what), 1,
                 isTimeout(error)};
  } catch (const std::exception& error) {
    return Error{error.what(), 1};
  }
}

// The value of a result, or its error thrown as a Failure (inside the library).
template <typename T>
T take(Result<T> result) {
  if (!result.ok()) throw Failure(result.error().message, result.error().exitCode);
  return std::move(result.value());
}

}  // namespace rtcontrol
