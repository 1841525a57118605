// Configuration sets of a component and the variables bound to their parameters.
// Sets are changed from tool threads; bound variables change only in update(), which the
// component calls between its callbacks.
#ifndef RTM_CONFIGADMIN_H
#define RTM_CONFIGADMIN_H

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <coil/Properties.h>
#include <coil/stringutil.h>

namespace RTC {
class ConfigAdmin {
 public:
  typedef std::vector<std::pair<std::string, std::string>> Values;
  struct ConfigSet {
    std::string id;
    Values values;  // parameter name, value as text
  };

  ConfigAdmin();

  // Takes the sets of "conf.<set>.<name>" from a component's "conf" node; sets whose
  // names begin with "__" (widgets, constraints) describe parameters and are no sets.
  void loadSets(const coil::Properties& conf);

  template <typename VarType>
  bool bindParameter(const char* param_name, VarType& var, const char* def_val,
                     bool (*trans)(VarType&, const char*) = coil::stringTo) {
    if (param_name == 0 || def_val == 0) {
      return false;
    }
    if (!trans(var, def_val)) {
      return false;
    }
    return addParam(param_name, def_val,
                    [&var, trans](const std::string& text) { return trans(var, text.c_str()); });
  }
  bool isExist(const char* param_name) const;

  // Brings bound variables to the active set when something changed since the last call.
  void update();
  // Activates config_set and brings the variables to it at once.
  void update(const char* config_set);

  std::vector<ConfigSet> getConfigurationSets() const;
  bool getConfigurationSet(const std::string& id, ConfigSet& set) const;
  std::string getActiveId() const;
  bool haveConfig(const std::string& id) const;
  // Merges values into the set id, creating it when absent.
  bool setConfigurationSetValues(const ConfigSet& set);
  bool addConfigurationSet(const ConfigSet& set);
  bool removeConfigurationSet(const std::string& id);
  bool activateConfigurationSet(const std::string& id);

 private:
  struct Param {
    std::string name;
    std::string current;
    std::function<bool(const std::string&)> assign;
  };
  bool addParam(const std::string& name, const std::string& def_val,
                std::function<bool(const std::string&)> assign);
  ConfigSet* findSet(const std::string& id);
  const ConfigSet* findSet(const std::string& id) const;
  void applyActiveLocked();

  mutable std::mutex m_mutex;
  std::vector<ConfigSet> m_sets;
  std::vector<Param> m_params;
  std::string m_activeId;
  bool m_changed;
};
}  // namespace RTC

#endif
