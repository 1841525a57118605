/*
 * Holds named sets of string values and copies the active set's values into the bound parameters.
 * Edits and activation only change the stored sets or the active id and raise m_changed where the
 * active values may differ. The parameters themselves are assigned later, when one of the update
 * overloads reaches applyActiveLocked. One mutex guards the sets, parameters, active id and flag;
 * findSet and the functions ending in Locked rely on the caller holding it.
 */
#include <rtm/ConfigAdmin.h>

#include "Log.h"

namespace RTC {
namespace {
const std::string* findValue(const ConfigAdmin::Values& values, const std::string& name) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].first == name) {
      return &values[i].second;
    }
  }
  return 0;
}

// Replaces in place, so a name occurs once and keeps its position; a new name goes to the end.
void setValue(ConfigAdmin::Values& values, const std::string& name, const std::string& value) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].first == name) {
      values[i].second = value;
      return;
    }
  }
  values.push_back(std::make_pair(name, value));
}
}  // namespace

// The "default" set exists from the start and removeConfigurationSet refuses to erase it, which
// lets addParam use it without a null check.
ConfigAdmin::ConfigAdmin() : m_activeId("default"), m_changed(false) {
  ConfigSet defaults;
  defaults.id = "default";
  m_sets.push_back(defaults);
}

// Merges into existing sets: values the configuration does not name stay. Nothing is checked for
// conversion here; a bad value falls back to the default when it is applied.
void ConfigAdmin::loadSets(const coil::Properties& conf) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::vector<coil::Properties*>& sets = conf.getLeaf();
  for (size_t i = 0; i < sets.size(); ++i) {
    const std::string& id = sets[i]->getName();
    ConfigSet* set = findSet(id);
    if (set == 0) {
      m_sets.push_back(ConfigSet());
      set = &m_sets.back();
      set->id = id;
    }
    std::vector<std::string> names = sets[i]->propertyNames();
    for (size_t n = 0; n < names.size(); ++n) {
      setValue(set->values, names[n], sets[i]->getProperty(names[n]));
    }
  }
  m_changed = true;
}

bool ConfigAdmin::addParam(Param param) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (size_t i = 0; i < m_params.size(); ++i) {
    if (m_params[i].name == param.name) {
      return false;
    }
  }
  // applyActiveLocked skips text equal to current, so the bound variable must already hold its
  // default by the first update.
  param.current = param.defaultValue;
  m_params.push_back(param);
  ConfigSet* defaults = findSet("default");
  // A value loaded earlier wins: with "5" already stored and a default of "1", the set keeps "5"
  // and the next update assigns it.
  if (findValue(defaults->values, param.name) == 0) {
    defaults->values.push_back(std::make_pair(param.name, param.defaultValue));
  }
  m_changed = true;
  return true;
}

bool ConfigAdmin::isExist(const char* param_name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (size_t i = 0; i < m_params.size(); ++i) {
    if (m_params[i].name == param_name) {
      return true;
    }
  }
  return false;
}

void ConfigAdmin::applyActiveLocked() {
  m_changed = false;
  const ConfigSet* active = findSet(m_activeId);
  if (active == 0) {
    return;
  }
  for (size_t i = 0; i < m_params.size(); ++i) {
    Param& param = m_params[i];
    const std::string* value = findValue(active->values, param.name);
    if (value == 0 || *value == param.current) {
      continue;
    }
    // Recorded even if the conversion fails, so a bad value is tried and logged once, not on each
    // update. With default "0" and value "abc", current becomes "abc" while the variable gets "0".
    param.current = *value;
    if (!param.assign(*value)) {
      param.assign(param.defaultValue);
      rtm::logError("configuration parameter " + param.name + ": cannot take the value \"" +
                    *value + "\"; it keeps its default \"" + param.defaultValue + "\"");
    }
  }
}

void ConfigAdmin::update() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_changed) {
    applyActiveLocked();
  }
}

// A null, unknown or description id leaves the active set as it was, but the values are applied in
// either case, without looking at m_changed.
void ConfigAdmin::update(const char* config_set) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (config_set != 0 && !isDescriptionSet(config_set) && findSet(config_set) != 0) {
    m_activeId = config_set;
  }
  applyActiveLocked();
}

std::vector<ConfigAdmin::ConfigSet> ConfigAdmin::getConfigurationSets() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sets;
}

bool ConfigAdmin::getConfigurationSet(const std::string& id, ConfigSet& set) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const ConfigSet* found = findSet(id);
  if (found == 0) {
    return false;
  }
  set = *found;
  return true;
}

std::string ConfigAdmin::getActiveId() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_activeId;
}

bool ConfigAdmin::haveConfig(const std::string& id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return findSet(id) != 0;
}

// Returns an empty string when the set is acceptable, otherwise the reason for the first value
// that does not convert. Names that match no parameter pass.
std::string ConfigAdmin::refusalLocked(const ConfigSet& set) const {
  if (isDescriptionSet(set.id)) {
    return "";
  }
  for (size_t i = 0; i < set.values.size(); ++i) {
    for (size_t p = 0; p < m_params.size(); ++p) {
      const Param& param = m_params[p];
      if (param.name == set.values[i].first && !param.converts(set.values[i].second)) {
        return param.name + ": \"" + set.values[i].second + "\" is not " + param.kind;
      }
    }
  }
  return "";
}

bool ConfigAdmin::setConfigurationSetValues(const ConfigSet& set, std::string* refusal) {
  if (set.id.empty()) {
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // Checked before anything is stored, so a refused set leaves no partial changes.
  const std::string why = refusalLocked(set);
  if (!why.empty()) {
    if (refusal != 0) {
      *refusal = why;
    }
    return false;
  }
  ConfigSet* target = findSet(set.id);
  if (target == 0) {
    m_sets.push_back(ConfigSet());
    target = &m_sets.back();
    target->id = set.id;
  }
  for (size_t i = 0; i < set.values.size(); ++i) {
    setValue(target->values, set.values[i].first, set.values[i].second);
  }
  // Other sets need no flag, since activating one raises it.
  if (set.id == m_activeId) {
    m_changed = true;
  }
  return true;
}

// Never merges: an id already in use is refused, leaving refusal untouched.
bool ConfigAdmin::addConfigurationSet(const ConfigSet& set, std::string* refusal) {
  if (set.id.empty()) {
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (findSet(set.id) != 0) {
    return false;
  }
  const std::string why = refusalLocked(set);
  if (!why.empty()) {
    if (refusal != 0) {
      *refusal = why;
    }
    return false;
  }
  m_sets.push_back(set);
  return true;
}

bool ConfigAdmin::removeConfigurationSet(const std::string& id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (id == "default" || id == m_activeId) {
    return false;
  }
  for (std::vector<ConfigSet>::iterator it = m_sets.begin(); it != m_sets.end(); ++it) {
    if (it->id == id) {
      m_sets.erase(it);
      return true;
    }
  }
  return false;
}

// Only selects the set; parameters keep their old values until the next update.
bool ConfigAdmin::activateConfigurationSet(const std::string& id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (isDescriptionSet(id) || findSet(id) == 0) {
    return false;
  }
  m_activeId = id;
  m_changed = true;
  return true;
}

// The pointer is good only until m_sets grows or shrinks.
ConfigAdmin::ConfigSet* ConfigAdmin::findSet(const std::string& id) {
  for (size_t i = 0; i < m_sets.size(); ++i) {
    if (m_sets[i].id == id) {
      return &m_sets[i];
    }
  }
  return 0;
}

const ConfigAdmin::ConfigSet* ConfigAdmin::findSet(const std::string& id) const {
  for (size_t i = 0; i < m_sets.size(); ++i) {
    if (m_sets[i].id == id) {
      return &m_sets[i];
    }
  }
  return 0;
}
}  // namespace RTC
