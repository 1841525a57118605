/*
 * Reads and changes the lifecycle state of components over CORBA. changeState sends one request
 * and then polls the execution context until the wanted state, a failure or the timeout;
 * PendingChange runs the same call on a thread of its own. waitForState sends no request and only
 * watches a component, which need not exist yet, by name. Trouble inside the lambdas is thrown as
 * Failure within capture, while waitForState keeps the last reason and reports it when time runs
 * out.
 */
#include "Lifecycle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "CorbaSupport.h"

namespace rtcontrol {

namespace {

using Clock = std::chrono::steady_clock;

// %g drops needless zeros: 5.0 gives "5 s", 0.25 gives "0.25 s".
std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", value);
  return text;
}

// Measured on the steady clock, so setting the system time neither shortens nor stretches a
// timeout.
double elapsed(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The middleware's context may read Active before it has run onActivated, in its next
// cycle; a failing onActivated turns the state to Error then. So an activation counts once
// the state has stayed Active for one period of the context.
State settledActivation(RTC::ExecutionContext_ptr context, RTC::RTObject_ptr object,
                        const std::string& name, double secondsLeft) {
  const double rate = context->get_rate();
  // One period plus 50 ms of slack, cut to the time left: at 10 Hz that is 0.15 s, or 0.1 s if
  // only 0.1 s remains. A rate of 0 has no period, so the first reading decides.
  const double settle = std::min(rate > 0 ? 1.0 / rate + 0.05 : 0.0, std::max(secondsLeft, 0.0));
  const Clock::time_point start = Clock::now();
  for (;;) {
    const State state = toState(context->get_component_state(object));
    if (state == State::Error) throw Failure(name + ": state Error");
    // A state other than Active ends the wait early and is returned as read.
    if (state != State::Active || elapsed(start) >= settle) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

Result<State> currentState(Client&, const ComponentRef& component) {
  return capture([&] { return stateOf(component.object, component.binding.leaf()); },
                 component.binding.leaf());
}

Result<State> changeState(Client&, const ComponentRef& component, Transition transition,
                          double timeoutSeconds) {
  const std::string name = component.binding.leaf();
  return capture(
      [&]() -> State {
        // Borrowed from the component reference, which keeps ownership; it must not be released
        // here.
        RTC::RTObject_ptr object = component.object.in();
        if (transition == Transition::Exit) {
          // Starts as RTC_OK so that the two exceptions below, which leave it unset, count as a
          // successful exit. Other exceptions go on to capture. Exit does not poll, so the timeout
          // plays no part.
          RTC::ReturnCode_t result = RTC::RTC_OK;
          try {
            result = object->exit();
          } catch (const CORBA::COMM_FAILURE&) {
            // The process ended while answering.
          } catch (const CORBA::OBJECT_NOT_EXIST&) {}
          if (result != RTC::RTC_OK) throw Failure(name + ": " + returnCodeName(result));
          return State::Unreachable;
        }
        RTC::ExecutionContext_var context = firstContext(object, name);
        State target = transition == Transition::Activate ? State::Active : State::Inactive;
        RTC::ReturnCode_t result =
            transition == Transition::Activate     ? context->activate_component(object)
            : transition == Transition::Deactivate ? context->deactivate_component(object)
                                                   : context->reset_component(object);
        // RTC_ERROR is let through because the polled state tells more; the code is added to the
        // message if the change then fails. Other codes end the call at once.
        if (result != RTC::RTC_OK && result != RTC::RTC_ERROR)
          throw Failure(name + ": " + returnCodeName(result) + ", state " +
                        stateName(toState(context->get_component_state(object))));
        Clock::time_point start = Clock::now();
        for (;;) {
          // Read before the timeout is checked, so even a timeout of 0 gets one look.
          State state = toState(context->get_component_state(object));
          if (state == target && transition == Transition::Activate)
            return settledActivation(context, object, name, timeoutSeconds - elapsed(start));
          if (state == target) return state;
          // Error is where a failed transition ends; a reset leaves it only for Inactive.
          if (state == State::Error && transition != Transition::Reset)
            throw Failure(name + ": " +
                          (result == RTC::RTC_OK ? "" : returnCodeName(result) + ", ") +
                          "state Error");
          if (elapsed(start) >= timeoutSeconds)
            throw Failure(name + ": " +
                          (result == RTC::RTC_OK ? "" : returnCodeName(result) + ", ") + "state " +
                          stateName(state) + " after " + seconds(timeoutSeconds));
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      },
      name);
}

// Starts at once on another thread. The component is copied, but the client is held by reference
// and must outlive the change.
PendingChange::PendingChange(Client& client, const ComponentRef& component,
                             Transition transition, double timeoutSeconds)
    : change_(std::async(std::launch::async, [&client, component, transition, timeoutSeconds] {
        return changeState(client, component, transition, timeoutSeconds);
      })) {}

// Blocks until the change has ended.
Result<State> PendingChange::result() { return change_.get(); }

Result<State> waitForState(Client& client, const std::string& name, State target,
                           double timeoutSeconds) {
  Clock::time_point start = Clock::now();
  std::string last;
  std::optional<ComponentRef> component;
  for (;;) {
    // Looked up by name only while no reference is held. A failed lookup is not final, since the
    // component may still be starting.
    if (!component) {
      Result<ComponentRef> found = client.find(name);
      if (found)
        component = *found;
      else
        last = found.error().message;
    }
    if (component) {
      Result<State> state = currentState(client, *component);
      if (state && *state == target) return target;
      if (state) {
        last = name + " is " + stateName(*state) + ", not " + stateName(target);
      } else {
        last = state.error().message;
        component.reset();  // it may come back under a new reference
      }
    }
    // Comes after the look, so the message always has a reason from this round, and a state
    // reached just in time still counts.
    if (elapsed(start) >= timeoutSeconds) return Error{last + " after " + seconds(timeoutSeconds)};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace rtcontrol
