#include "Configuration.h"

#include "CorbaSupport.h"
#include "SDOPackage.hh"

namespace rtcontrol {

namespace {

SDOPackage::Configuration_ptr configurationOf(const ComponentRef& component) {
  try {
    return component.object->get_configuration();
  } catch (const CORBA::UserException&) {
    throw Failure(component.binding.leaf() + ": configuration not available");
  }
}

std::string activeSetId(SDOPackage::Configuration_ptr configuration) {
  try {
    SDOPackage::ConfigurationSet_var active = configuration->get_active_configuration_set();
    return static_cast<const char*>(active->id);
  } catch (const CORBA::UserException&) {
    return "";
  }
}

// The set, or nullptr-like empty var when the component has none so named.
SDOPackage::ConfigurationSet* findSet(SDOPackage::Configuration_ptr configuration, const std::string& setId) {
  SDOPackage::ConfigurationSetList_var sets = configuration->get_configuration_sets();
  for (CORBA::ULong i = 0; i < sets->length(); ++i)
    if (setId == static_cast<const char*>(sets[i].id)) return new SDOPackage::ConfigurationSet(sets[i]);
  return nullptr;
}

std::string keysOf(const SDOPackage::ConfigurationSet& set) {
  std::string keys;
  for (CORBA::ULong i = 0; i < set.configuration_data.length(); ++i)
    keys += (keys.empty() ? "" : ", ") + std::string(set.configuration_data[i].name);
  return keys.empty() ? "none" : keys;
}

}  // namespace

Result<ConfigurationView> readConfiguration(Client&, const ComponentRef& component) {
  return capture([&]() -> ConfigurationView {
    SDOPackage::Configuration_var configuration = configurationOf(component);
    ConfigurationView view;
    view.activeSet = activeSetId(configuration);
    SDOPackage::ConfigurationSetList_var sets = configuration->get_configuration_sets();
    for (CORBA::ULong i = 0; i < sets->length(); ++i) {
      ConfigurationSetInfo set;
      set.id = static_cast<const char*>(sets[i].id);
      set.active = set.id == view.activeSet;
      set.description = set.id.compare(0, 2, "__") == 0;
      set.values = toNameValues(sets[i].configuration_data);
      (set.description ? view.descriptions : view.sets).push_back(set);
    }
    return view;
  }, component.binding.leaf());
}

Result<std::string> configurationValue(Client& client, const ComponentRef& component, const std::string& setId,
                                       const std::string& key) {
  Result<ConfigurationView> view = readConfiguration(client, component);
  if (!view) return view.error();
  std::string wanted = setId.empty() ? view->activeSet : setId;
  for (const auto& list : {view->sets, view->descriptions})
    for (const auto& set : list) {
      if (set.id != wanted) continue;
      for (const auto& entry : set.values)
        if (entry.name == key) return entry.value;
      std::string keys;
      for (const auto& entry : set.values) keys += (keys.empty() ? "" : ", ") + entry.name;
      return Error{component.binding.leaf() + " has no parameter '" + key + "' in set " + wanted +
                   " (its parameters: " + (keys.empty() ? "none" : keys) + ")"};
    }
  return Error{component.binding.leaf() + " has no configuration set '" + wanted + "'"};
}

Status setConfigurationValues(Client&, const ComponentRef& component, const std::string& setId,
                              const std::vector<NameValue>& values, bool addMissing) {
  const std::string name = component.binding.leaf();
  return capture([&]() -> Done {
    SDOPackage::Configuration_var configuration = configurationOf(component);
    std::string active = activeSetId(configuration);
    std::string wanted = setId.empty() ? active : setId;
    if (wanted.empty()) throw Failure(name + " has no active configuration set");
    SDOPackage::ConfigurationSet_var set = findSet(configuration, wanted);
    if (!set.operator->()) {
      if (!addMissing) throw Failure(name + " has no configuration set '" + wanted + "'");
      set = new SDOPackage::ConfigurationSet;
      set->id = wanted.c_str();
      set->description = "";
    }
    for (const auto& entry : values) {
      auto& data = set->configuration_data;
      CORBA::ULong index = data.length();
      for (CORBA::ULong i = 0; i < data.length(); ++i)
        if (entry.name == static_cast<const char*>(data[i].name)) index = i;
      if (index == data.length()) {
        if (!addMissing)
          throw Failure(name + " has no parameter '" + entry.name + "' in set " + wanted + " (its parameters: " +
                        keysOf(set.in()) + ")");
        data.length(index + 1);
        data[index].name = entry.name.c_str();
      }
      data[index].value <<= entry.value.c_str();
    }
    try {
      if (!configuration->set_configuration_set_values(set.in()))
        throw Failure(name + " refused the values of set " + wanted);
      // Activating the set again makes the component take the new values.
      if (wanted == active && !configuration->activate_configuration_set(wanted.c_str()))
        throw Failure(name + " refused to activate configuration set " + wanted);
    } catch (const SDOPackage::InvalidParameter& error) {
      throw Failure(name + ": invalid parameter: " + static_cast<const char*>(error.description));
    } catch (const SDOPackage::NotAvailable&) {
      throw Failure(name + ": configuration not available");
    }
    return Done{};
  }, name);
}

Status activateConfigurationSet(Client&, const ComponentRef& component, const std::string& setId) {
  const std::string name = component.binding.leaf();
  return capture([&]() -> Done {
    SDOPackage::Configuration_var configuration = configurationOf(component);
    bool activated = false;
    try {
      activated = configuration->activate_configuration_set(setId.c_str());
    } catch (const SDOPackage::InvalidParameter&) {
    } catch (const SDOPackage::NotAvailable&) {
    }
    if (!activated) {
      SDOPackage::ConfigurationSet_var set = findSet(configuration, setId);
      if (!set.operator->()) throw Failure(name + " has no configuration set '" + setId + "'");
      throw Failure(name + " refused to activate configuration set " + setId);
    }
    return Done{};
  }, name);
}

}  // namespace rtcontrol
