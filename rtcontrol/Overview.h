// Looking at a running system: the components with their states, and everything one
// component tells about itself.
#pragma once

#include <string>
#include <vector>

#include "Client.h"
#include "Model.h"
#include "Result.h"

namespace rtcontrol {

struct ComponentListing {
  std::vector<ComponentSummary> components;
  std::vector<std::string> problems;  // naming services that could not be listed, one line each
};

// Every component of every naming service with its state (Unreachable when its process
// cannot be reached, NotAnswering when it gives no answer within the look deadline). The
// components are asked at once, each within the deadline. With details, also the number of ports and connections and the rate
// of its first execution context. patterns, when given, keep only the matching components
// (see Client.h); a name that matches nothing is named in problems.
ComponentListing listComponents(Client& client, bool details,
                                const std::vector<std::string>& patterns = {});

// Profile, state, execution contexts, ports with their connections, configuration sets.
Result<ComponentInfo> describeComponent(Client& client, const std::string& name);
// The same for a component already found. All its calls together end within the look
// deadline; a component that gives no answer by then is an error saying it is not answering.
Result<ComponentInfo> describeComponent(Client& client, const ComponentRef& component);
// The same on the calling thread, under whatever deadline that thread has (see CallDeadline).
Result<ComponentInfo> describeNow(Client& client, const ComponentRef& component);

}  // namespace rtcontrol
