// Verbs on whole components: ls, cat, act, deact, reset, exit, wait, conf.
#include <algorithm>
#include <chrono>
#include <thread>

#include "SDOPackage.hh"
#include "Verbs.h"
#include "common/Console.h"
#include "common/Stopwatch.h"

namespace rtctl {

namespace {

RTC::LifeCycleState stateOf(RTC::RTObject_ptr component, const std::string& name) {
  RTC::ExecutionContext_var context = firstContext(component, name);
  return context->get_component_state(component);
}

std::string peerNames(const RTC::ConnectorProfile& connector, RTC::PortService_ptr self) {
  std::string names;
  for (CORBA::ULong i = 0; i < connector.ports.length(); ++i) {
    if (connector.ports[i]->_is_equivalent(self)) continue;
    std::string name = "?";
    try {
      RTC::PortProfile_var peer = connector.ports[i]->get_port_profile();
      name = static_cast<const char*>(peer->name);
    } catch (const CORBA::Exception&) {
      name = "(not answering)";
    }
    names += (names.empty() ? "" : ", ") + name;
  }
  return names;
}

void printConfigurationSets(SDOPackage::Configuration_ptr configuration, const std::string& indent) {
  SDOPackage::ConfigurationSetList_var sets = configuration->get_configuration_sets();
  std::string active;
  try {
    SDOPackage::ConfigurationSet_var activeSet = configuration->get_active_configuration_set();
    active = static_cast<const char*>(activeSet->id);
  } catch (const SDOPackage::NotAvailable&) {
    // No set is active.
  }
  for (CORBA::ULong i = 0; i < sets->length(); ++i) {
    std::string id(sets[i].id);
    common::writeLine(indent + "configuration set " + id + (id == active ? " (active)" : ""));
    const auto& data = sets[i].configuration_data;
    for (CORBA::ULong k = 0; k < data.length(); ++k)
      common::writeLine(indent + "  " + static_cast<const char*>(data[k].name) + " = " + anyText(data[k].value));
  }
}

}  // namespace

int runLs(Session& session, const Invocation&) {
  std::vector<ComponentEntry> entries = session.components();
  std::sort(entries.begin(), entries.end(),
            [](const ComponentEntry& a, const ComponentEntry& b) { return a.path < b.path; });
  for (auto& entry : entries) {
    std::string state = "Unreachable";
    try {
      RTC::RTObject_var component = RTC::RTObject::_unchecked_narrow(entry.object);
      state = stateName(stateOf(component, entry.path));
    } catch (const CORBA::Exception&) {
    } catch (const ToolError&) {
      state = "Unknown";
    }
    common::writeLine(entry.path + "  " + state);
  }
  return 0;
}

int runCat(Session& session, const Invocation& invocation) {
  const std::string& name = invocation.operands[0];
  RTC::RTObject_var component = session.component(name);
  try {
    RTC::ComponentProfile_var profile = component->get_component_profile();
    common::writeLine(static_cast<const char*>(profile->instance_name));
    common::writeLine(std::string("  type_name: ") + static_cast<const char*>(profile->type_name));
    common::writeLine(std::string("  description: ") + static_cast<const char*>(profile->description));
    common::writeLine(std::string("  version: ") + static_cast<const char*>(profile->version));
    common::writeLine(std::string("  vendor: ") + static_cast<const char*>(profile->vendor));
    common::writeLine(std::string("  category: ") + static_cast<const char*>(profile->category));
    common::writeLine("  state: " + stateName(stateOf(component, name)));
    RTC::ExecutionContextList_var contexts = component->get_owned_contexts();
    for (CORBA::ULong i = 0; i < contexts->length(); ++i) {
      RTC::ExecutionKind kind = contexts[i]->get_kind();
      const char* kindName = kind == RTC::PERIODIC ? "PERIODIC" : kind == RTC::EVENT_DRIVEN ? "EVENT_DRIVEN" : "OTHER";
      common::writeLine(common::format("  execution context %u: %s, %g Hz, %s", unsigned(i), kindName,
                                       contexts[i]->get_rate(),
                                       contexts[i]->is_running() ? "running" : "stopped"));
    }
    RTC::PortServiceList_var ports = component->get_ports();
    for (CORBA::ULong i = 0; i < ports->length(); ++i) {
      RTC::PortProfile_var port = ports[i]->get_port_profile();
      std::string line = std::string("  port ") + static_cast<const char*>(port->name) + ": " +
                         property(port->properties, "port.port_type");
      std::string dataType = property(port->properties, "dataport.data_type");
      if (!dataType.empty()) line += " " + dataType;
      common::writeLine(line);
      for (CORBA::ULong k = 0; k < port->interfaces.length(); ++k) {
        const auto& interface = port->interfaces[k];
        common::writeLine(std::string("    ") + (interface.polarity == RTC::PROVIDED ? "provided " : "required ") +
                          static_cast<const char*>(interface.type_name) + " " +
                          static_cast<const char*>(interface.instance_name));
      }
      for (CORBA::ULong k = 0; k < port->connector_profiles.length(); ++k) {
        const auto& connector = port->connector_profiles[k];
        common::writeLine(std::string("    connected to ") + peerNames(connector, ports[i]) + " (" +
                          static_cast<const char*>(connector.name) + ", id " +
                          static_cast<const char*>(connector.connector_id) + ")");
      }
    }
    try {
      SDOPackage::Configuration_var configuration = component->get_configuration();
      printConfigurationSets(configuration, "  ");
    } catch (const CORBA::UserException&) {
      common::writeLine("  configuration: not available");
    }
  } catch (const CORBA::Exception& error) {
    throw ToolError(describeCorbaFailure(error, name));
  }
  return 0;
}

int runLifecycle(Session& session, const Invocation& invocation) {
  const std::string& verb = invocation.verb;
  int failures = 0;
  for (const std::string& name : invocation.operands) {
    try {
      RTC::RTObject_var component = session.component(name);
      RTC::ReturnCode_t result;
      if (verb == "exit") {
        try {
          result = component->exit();
        } catch (const CORBA::COMM_FAILURE&) {
          result = RTC::RTC_OK;  // the process ended while answering
        } catch (const CORBA::OBJECT_NOT_EXIST&) {
          result = RTC::RTC_OK;
        }
      } else {
        RTC::ExecutionContext_var context = firstContext(component, name);
        result = verb == "act"     ? context->activate_component(component)
                 : verb == "deact" ? context->deactivate_component(component)
                                   : context->reset_component(component);
      }
      if (result != RTC::RTC_OK) {
        std::string state;
        try {
          state = " (state " + stateName(stateOf(component, name)) + ")";
        } catch (...) {
        }
        throw ToolError(verb + " " + name + ": " + returnCodeName(result) + state);
      }
    } catch (const CORBA::Exception& error) {
      common::writeLine("rtctl: " + describeCorbaFailure(error, name), common::Stream::Err);
      ++failures;
    } catch (const ToolError& error) {
      common::writeLine(std::string("rtctl: ") + error.what(), common::Stream::Err);
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

int runWait(Session& session, const Invocation& invocation) {
  const std::string& name = invocation.operands[0];
  std::string wanted = invocation.value("--state");
  RTC::LifeCycleState target;
  if (wanted == "active") target = RTC::ACTIVE_STATE;
  else if (wanted == "inactive") target = RTC::INACTIVE_STATE;
  else if (wanted == "error") target = RTC::ERROR_STATE;
  else throw UsageError("wait: --state takes active, inactive or error");
  double timeout = parseSeconds("--timeout", invocation.value("--timeout", "30"));

  common::Stopwatch clock;
  std::string last;
  RTC::RTObject_var component;
  for (;;) {
    try {
      if (CORBA::is_nil(component)) component = session.component(name);
      RTC::LifeCycleState state = stateOf(component, name);
      if (state == target) return 0;
      last = name + " is " + stateName(state) + ", not " + stateName(target);
    } catch (const ToolError& error) {
      last = error.what();
    } catch (const CORBA::Exception& error) {
      last = describeCorbaFailure(error, name);
      component = RTC::RTObject::_nil();  // it may come back under a new reference
    }
    if (clock.elapsedSeconds() >= timeout) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw ToolError("wait: " + last + " after " + common::format("%g", timeout) + " s");
}

int runConf(Session& session, const Invocation& invocation) {
  const auto& operands = invocation.operands;
  const std::string& name = operands[0];
  std::string action = operands.size() > 1 ? operands[1] : "";
  size_t wantedOperands = action == "set" ? 4 : action == "get" ? 3 : 1;
  if ((action != "" && action != "set" && action != "get") || operands.size() != wantedOperands)
    throw UsageError("usage: rtctl conf " + std::string(findVerb("conf")->synopsis));

  RTC::RTObject_var component = session.component(name);
  try {
    SDOPackage::Configuration_var configuration = component->get_configuration();
    std::string setName = invocation.value("--set");
    if (action.empty() && setName.empty()) {
      printConfigurationSets(configuration, "");
      return 0;
    }
    SDOPackage::ConfigurationSet_var set;
    try {
      set = setName.empty() ? configuration->get_active_configuration_set()
                            : configuration->get_configuration_set(setName.c_str());
    } catch (const SDOPackage::InvalidParameter&) {
      throw ToolError(name + " has no configuration set '" + setName + "'");
    } catch (const SDOPackage::NotAvailable&) {
      throw ToolError(name + " has no configuration set '" + setName + "'");
    }
    std::string setId(set->id);
    if (action.empty()) {  // --set alone: make that set the active one
      if (!configuration->activate_configuration_set(setId.c_str()))
        throw ToolError(name + " refused to activate configuration set " + setId);
      return 0;
    }
    const std::string& key = operands[2];
    auto& data = set->configuration_data;
    CORBA::ULong index = data.length();
    std::string keys;
    for (CORBA::ULong i = 0; i < data.length(); ++i) {
      if (key == static_cast<const char*>(data[i].name)) index = i;
      keys += (keys.empty() ? "" : ", ") + std::string(data[i].name);
    }
    if (index == data.length())
      throw ToolError(name + " has no parameter '" + key + "' in set " + setId + " (its parameters: " +
                      (keys.empty() ? "none" : keys) + ")");
    if (action == "get") {
      common::writeLine(anyText(data[index].value));
      return 0;
    }
    data[index].value <<= operands[3].c_str();
    if (!configuration->set_configuration_set_values(set.in()))
      throw ToolError(name + " refused the value of " + key);
    // Activating the set again makes the component take the new values.
    if (!configuration->activate_configuration_set(setId.c_str()))
      throw ToolError(name + " refused to activate configuration set " + setId);
  } catch (const SDOPackage::InvalidParameter& error) {
    throw ToolError(name + ": invalid parameter: " + static_cast<const char*>(error.description));
  } catch (const SDOPackage::NotAvailable&) {
    throw ToolError(name + ": configuration not available");
  } catch (const CORBA::Exception& error) {
    throw ToolError(describeCorbaFailure(error, name));
  }
  return 0;
}

}  // namespace rtctl
