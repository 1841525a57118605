// Changing and awaiting the states of components.
//
// A request is sent to the component's first owned execution context. Real components
// answer RTC_ERROR when their transition outlasts their own timeout although the state
// changes a moment later, and ours answer RTC_OK before a slow transition has finished:
// so every change waits for the state it asked for, and only then reports.
#pragma once

#include <future>
#include <string>

#include "Client.h"
#include "Model.h"
#include "Result.h"

namespace rtcontrol {

enum class Transition { Activate, Deactivate, Reset, Exit };

// How long a change waits for its state unless told otherwise.
constexpr double kDefaultTransitionTimeout = 10.0;

// Sends the request and waits up to timeoutSeconds for its state: Active after Activate,
// Inactive after Deactivate and Reset. The result is the state reached; an error names
// the answer and the state the component is in ("RTC_ERROR, state Error", "state
// Inactive after 10 s", "PRECONDITION_NOT_MET, state Active"). Exit asks the component to
// finalize itself and does not wait.
Result<State> changeState(Client& client, const ComponentRef& component, Transition transition,
                          double timeoutSeconds = kDefaultTransitionTimeout);

// A change under way in a thread of its own; result() waits for it. Sent so to several
// components, a change reaches all of them at once: the 1.1 middleware's context looks for
// the end of a deactivation only every ten periods, and one after another that adds up.
// (changeState calls only the component's own reference, so several run side by side.)
class PendingChange {
 public:
  PendingChange(Client& client, const ComponentRef& component, Transition transition,
                double timeoutSeconds = kDefaultTransitionTimeout);
  Result<State> result();

 private:
  std::future<Result<State>> change_;
};

// The component's state in its first owned context.
Result<State> currentState(Client& client, const ComponentRef& component);

// Waits until a component is bound under name and in the state (it may appear meanwhile,
// and may come back under a new reference after a restart).
Result<State> waitForState(Client& client, const std::string& name, State target,
                           double timeoutSeconds);

}  // namespace rtcontrol
