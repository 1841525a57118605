// Reading and changing the configuration sets of components.
#pragma once

#include <string>
#include <vector>

#include "Client.h"
#include "Model.h"
#include "Result.h"

namespace rtcontrol {

struct ConfigurationView {
  std::string activeSet;                           // empty when none is active
  std::vector<ConfigurationSetInfo> sets;          // real sets
  std::vector<ConfigurationSetInfo> descriptions;  // __widget__, __constraints__, ...
};

Result<ConfigurationView> readConfiguration(Client& client, const ComponentRef& component);

// One value of a set (the active set when setId is empty).
Result<std::string> configurationValue(Client& client, const ComponentRef& component,
                                       const std::string& setId, const std::string& key);

// Empty when the component's __constraints__ admit value for key (or say nothing of
// it), else one line: the key and why the value is refused.
std::string constraintRefusal(const std::vector<ConfigurationSetInfo>& descriptions,
                              const std::string& key, const std::string& value);

// Sets values of a set (the active set when setId is empty). A key the set does not hold
// is refused, with the set's keys, unless addMissing; a set the component lacks is made
// only with addMissing. A value outside the component's constraints is refused with the
// reason before anything changes, and so is one the component refuses itself (a value
// that does not convert to the parameter's type). When the set is the active one it is activated again, so the
// component takes the values between its callbacks. The set is read back after the change:
// a value it does not hold then is an error that names what it holds.
Status setConfigurationValues(Client& client, const ComponentRef& component,
                              const std::string& setId, const std::vector<NameValue>& values,
                              bool addMissing = false);

// Makes a set the active one.
Status activateConfigurationSet(Client& client, const ComponentRef& component,
                                const std::string& setId);

}  // namespace rtcontrol
