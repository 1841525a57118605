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
// does not answer). With details, also the number of ports and connections and the rate
// of its first execution context. patterns, when given, keep only the matching components
// (see Client.h); a name that matches nothing is named in problems.
ComponentListing listComponents(Client& client, bool details,
                                const std::vector<std::string>& patterns = {});

// Profile, state, execution contexts, ports with their connections, configuration sets.
Result<ComponentInfo> describeComponent(Client& client, const std::string& name);
// The same for a component already found.
Result<ComponentInfo> describeComponent(Client& client, const ComponentRef& component);

}  // namespace rtcontrol
