/*
 * Reads and changes the configuration sets of a component through its SDO Configuration object,
 * fetched anew for each request. Reading sorts the sets into real ones and descriptions, whose ids
 * begin with "__"; the descriptions then supply the constraints that new values are checked
 * against. A change runs in a fixed order: copy the set, check the values, edit the copy, send it
 * whole, activate it again if it is the active one, and read it back. The code that talks to the
 * component throws Failure, and capture around it makes an error result of that.
 */
#include "Configuration.h"

#include <algorithm>

#include "CorbaSupport.h"
#include "ParameterDescription.h"
#include "SDOPackage.hh"

namespace rtcontrol {

namespace {

// A user exception becomes a Failure that names the component, while a system exception, such as a
// lost connection, passes through to the caller. The reference returned belongs to the caller, who
// holds it in a Configuration_var.
SDOPackage::Configuration_ptr configurationOf(const ComponentRef& component) {
  try {
    return component.object->get_configuration();
  } catch (const CORBA::UserException&) {
    throw Failure(component.binding.leaf() + ": configuration not available");
  }
}

// An empty result stands for no active set: a user exception from the component is read as having
// none. Callers test for the empty string.
std::string activeSetId(SDOPackage::Configuration_ptr configuration) {
  try {
    SDOPackage::ConfigurationSet_var active = configuration->get_active_configuration_set();
    return static_cast<const char*>(active->id);
  } catch (const CORBA::UserException&) {
    return "";
  }
}

// A copy of the set (the caller owns it), or nullptr when the component has none so named.
SDOPackage::ConfigurationSet* findSet(SDOPackage::Configuration_ptr configuration,
                                      const std::string& setId) {
  // The sets are fetched together and searched here, so an absent id gives nullptr and not an
  // exception. The match is copied because the list frees its elements when this function returns.
  SDOPackage::ConfigurationSetList_var sets = configuration->get_configuration_sets();
  for (CORBA::ULong i = 0; i < sets->length(); ++i)
    if (setId == static_cast<const char*>(sets[i].id))
      return new SDOPackage::ConfigurationSet(sets[i]);
  return nullptr;
}

// Joins the parameter names for error messages, as in "gain, offset"; a set without parameters
// gives "none".
std::string keysOf(const SDOPackage::ConfigurationSet& set) {
  std::string keys;
  for (CORBA::ULong i = 0; i < set.configuration_data.length(); ++i)
    keys += (keys.empty() ? "" : ", ") + std::string(set.configuration_data[i].name);
  return keys.empty() ? "none" : keys;
}

// Description sets from the component's profile (conf.__widget__.<name>, ...), for
// components that keep them out of their configuration sets.
std::vector<ConfigurationSetInfo> descriptionsFromProfile(const ComponentRef& component) {
  std::vector<ConfigurationSetInfo> sets;
  RTC::ComponentProfile_var profile = component.object->get_component_profile();
  for (const auto& entry : toNameValues(profile->properties)) {
    // For "conf.__widget__.gain" the dot is found at index 15, so the id is the 10 characters from
    // index 5, "__widget__", and the key is the rest from index 16, "gain". Properties of real
    // sets, and names with no second dot, are passed over.
    if (entry.name.compare(0, 7, "conf.__") != 0) continue;
    size_t dot = entry.name.find('.', 7);
    if (dot == std::string::npos) continue;
    std::string id = entry.name.substr(5, dot - 5);
    auto set = std::find_if(sets.begin(), sets.end(),
                            [&](const ConfigurationSetInfo& s) { return s.id == id; });
    // Entries of one set need not be neighbours in the profile, so each looks up its set by id and
    // creates it on first sight. push_back may move the elements, so the iterator is taken anew
    // from the end.
    if (set == sets.end()) {
      sets.push_back({id, false, true, {}});
      set = sets.end() - 1;
    }
    set->values.push_back({entry.name.substr(dot + 1), entry.value});
  }
  return sets;
}

// The set read back after a change: why a value it was given is not what it holds, or
// empty when every value took. A component may answer a change as done and keep its value.
std::string untakenValue(SDOPackage::Configuration_ptr configuration, const std::string& setId,
                         const std::vector<NameValue>& values) {
  SDOPackage::ConfigurationSet_var set = findSet(configuration, setId);
  // operator-> yields the held pointer itself, which lets the nullptr of findSet be tested.
  if (set.operator->() == nullptr)
    return "configuration set " + setId + " is gone after the change";
  const std::vector<NameValue> held = toNameValues(set->configuration_data);
  for (const auto& entry : values) {
    // "\x01" is the fallback for a missing key. It keeps a parameter that is absent apart from one
    // that holds an empty string. Values are compared as text.
    const std::string now = findValue(held, entry.name, "\x01");
    if (now != entry.value)
      return entry.name + " did not take \"" + entry.value + "\": set " + setId + " holds " +
             (now == "\x01" ? std::string("no such parameter") : "\"" + now + "\"");
  }
  return "";
}

}  // namespace

// Looks up the text for key in the __constraints__ set and judges value by it. A missing set or
// key gives an empty text to parse, not an error.
std::string constraintRefusal(const std::vector<ConfigurationSetInfo>& descriptions,
                              const std::string& key, const std::string& value) {
  auto description = [&](const std::string& setId) {
    for (const auto& set : descriptions)
      if (set.id == setId) return findValue(set.values, key);
    return std::string();
  };
  // A description the component wrote wrongly leaves the value to the component.
  std::optional<ParameterConstraint> constraint =
      ParameterConstraint::parse(description("__constraints__"));
  if (!constraint) return "";
  std::optional<ParameterWidget> widget = ParameterWidget::parse(description("__widget__"));
  // A widget that holds several choices stores them in one value, so with an enumeration each
  // choice is judged by itself; judging the whole text would compare a list with single allowed
  // items.
  std::string why = widget && widget->holdsSeveral() && constraint->isEnumeration()
                        ? constraint->refusalOfEach(value)
                        : constraint->refusal(value);
  return why.empty() ? "" : key + ": " + why;
}

Result<ConfigurationView> readConfiguration(Client&, const ComponentRef& component) {
  return capture(
      [&]() -> ConfigurationView {
        SDOPackage::Configuration_var configuration = configurationOf(component);
        ConfigurationView view;
        // Read before the loop, because each set's active flag comes from comparing its id with
        // this one.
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
        // The profile is asked only when no "__" set was found, which spares a further call for
        // components that keep their descriptions among their sets.
        if (view.descriptions.empty()) view.descriptions = descriptionsFromProfile(component);
        return view;
      },
      component.binding.leaf());
}

// Reads the whole configuration and picks one value from it, so the cost is that of
// readConfiguration whichever key is asked for.
Result<std::string> configurationValue(Client& client, const ComponentRef& component,
                                       const std::string& setId, const std::string& key) {
  Result<ConfigurationView> view = readConfiguration(client, component);
  if (!view) return view.error();
  std::string wanted = setId.empty() ? view->activeSet : setId;
  // Real sets are searched first, then descriptions, so an id such as "__widget__" can be read
  // here too.
  for (const auto& list : {view->sets, view->descriptions})
    for (const auto& set : list) {
      if (set.id != wanted) continue;
      for (const auto& entry : set.values)
        if (entry.name == key) return entry.value;
      // The set exists but lacks the key. The search ends here with the names that would have
      // worked, and does not go on to other sets.
      std::string keys;
      for (const auto& entry : set.values) keys += (keys.empty() ? "" : ", ") + entry.name;
      return Error{component.binding.leaf() + " has no parameter '" + key + "' in set " + wanted +
                   " (its parameters: " + (keys.empty() ? "none" : keys) + ")"};
    }
  return Error{component.binding.leaf() + " has no configuration set '" + wanted + "'"};
}

Status setConfigurationValues(Client& client, const ComponentRef& component,
                              const std::string& setId, const std::vector<NameValue>& values,
                              bool addMissing) {
  const std::string name = component.binding.leaf();
  return capture(
      [&]() -> Done {
        SDOPackage::Configuration_var configuration = configurationOf(component);
        std::string active = activeSetId(configuration);
        std::string wanted = setId.empty() ? active : setId;
        // Reached with an empty name only when the caller named no set and the component reports
        // no active one, so there is nothing to fall back on.
        if (wanted.empty()) throw Failure(name + " has no active configuration set");
        SDOPackage::ConfigurationSet* found = findSet(configuration, wanted);
        if (!found && !addMissing)
          throw Failure(name + " has no configuration set '" + wanted + "'");
        // The _var takes ownership of the copy, or of a new set, so that each later throw frees
        // it. All edits go to this local object, and the component sees none of them until it is
        // sent below.
        SDOPackage::ConfigurationSet_var set = found ? found : new SDOPackage::ConfigurationSet;
        // Description sets are themselves the source of the constraints and are written without
        // this check. For a real set all values are checked before the first is edited, so one bad
        // value stops the whole change.
        if (wanted.compare(0, 2, "__") != 0) {
          std::vector<ConfigurationSetInfo> descriptions =
              take(readConfiguration(client, component)).descriptions;
          for (const auto& entry : values) {
            std::string why = constraintRefusal(descriptions, entry.name, entry.value);
            if (!why.empty()) throw Failure(name + ": " + why);
          }
        }
        if (!found) {
          set->id = wanted.c_str();
          set->description = "";
        }
        for (const auto& entry : values) {
          auto& data = set->configuration_data;
          // The length serves as the mark for "not found": with 3 parameters, index stays 3 unless
          // one of 0 to 2 matches. With addMissing the sequence then grows to 4 and the new entry
          // lands at index 3.
          CORBA::ULong index = data.length();
          for (CORBA::ULong i = 0; i < data.length(); ++i)
            if (entry.name == static_cast<const char*>(data[i].name)) index = i;
          if (index == data.length()) {
            if (!addMissing)
              throw Failure(name + " has no parameter '" + entry.name + "' in set " + wanted +
                            " (its parameters: " + keysOf(set.in()) + ")");
            data.length(index + 1);
            data[index].name = entry.name.c_str();
          }
          // Values are inserted as strings whatever the parameter's type; converting them is left
          // to the component.
          data[index].value <<= entry.value.c_str();
        }
        try {
          // The set goes out whole, with the parameters that were not named keeping the values
          // read earlier.
          if (!configuration->set_configuration_set_values(set.in()))
            throw Failure(name + " refused the values of set " + wanted);
          // Activating the set again makes the component take the new values.
          if (wanted == active && !configuration->activate_configuration_set(wanted.c_str()))
            throw Failure(name + " refused to activate configuration set " + wanted);
        } catch (const SDOPackage::InvalidParameter& error) {
          throw Failure(name + ": " + static_cast<const char*>(error.description));
        } catch (const SDOPackage::NotAvailable&) {
          throw Failure(name + ": configuration not available");
        }
        // Must come after the activation, so that what is compared is the state the component
        // settled on. A mismatch is reported, but the change is not rolled back.
        std::string untaken = untakenValue(configuration, wanted, values);
        if (!untaken.empty()) throw Failure(name + ": " + untaken);
        return Done{};
      },
      name);
}

Status activateConfigurationSet(Client&, const ComponentRef& component, const std::string& setId) {
  const std::string name = component.binding.leaf();
  return capture(
      [&]() -> Done {
        SDOPackage::Configuration_var configuration = configurationOf(component);
        bool activated = false;
        // A false answer and either of these exceptions count alike as not activated; the cause is
        // worked out afterwards.
        try {
          activated = configuration->activate_configuration_set(setId.c_str());
        } catch (const SDOPackage::InvalidParameter&) {
        } catch (const SDOPackage::NotAvailable&) {}
        if (!activated) {
          // Looking for the set only after a failure tells a wrong id from a refusal, and costs no
          // extra call when activation succeeds.
          SDOPackage::ConfigurationSet_var set = findSet(configuration, setId);  // owns the copy
          if (set.operator->() == nullptr)
            throw Failure(name + " has no configuration set '" + setId + "'");
          throw Failure(name + " refused to activate configuration set " + setId);
        }
        return Done{};
      },
      name);
}

}  // namespace rtcontrol
