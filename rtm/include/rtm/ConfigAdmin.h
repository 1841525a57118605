// Configuration sets of a component and the variables bound to their parameters.
// Sets are changed from tool threads; bound variables change only in update(), which the
// component calls between its callbacks. Sets whose ids begin with "__" (__widget__,
// __constraints__, __description__) describe the parameters: they are listed and changed
// like the others but never become the active set, so they never reach the variables.
#ifndef RTM_CONFIGADMIN_H
#define RTM_CONFIGADMIN_H

#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <coil/Properties.h>
#include <coil/stringutil.h>

namespace RTC {
namespace config_detail {
// What a value must be to convert to a parameter of this type, for refusals.
template <typename T>
const char* kindOf(const T*) {
  return std::is_integral<T>::value         ? "an integer"
         : std::is_floating_point<T>::value ? "a number"
                                            : "a value of the parameter's type";
}
template <typename T>
const char* kindOf(const std::vector<T>*) {
  return "a comma-separated list";
}
inline const char* kindOf(const std::string*) { return "a text"; }
inline const char* kindOf(const bool*) { return "true or false (yes or no, 1 or 0)"; }

// Whether text converts, tried on a scratch variable: the bound one belongs to the
// component's thread.
template <typename VarType>
typename std::enable_if<std::is_default_constructible<VarType>::value, bool>::type converts(
    bool (*trans)(VarType&, const char*), const std::string& text) {
  VarType scratch = VarType();
  return trans(scratch, text.c_str());
}
template <typename VarType>
typename std::enable_if<!std::is_default_constructible<VarType>::value, bool>::type converts(
    bool (*)(VarType&, const char*), const std::string&) {
  return true;
}
}  // namespace config_detail

class ConfigAdmin {
 public:
  typedef std::vector<std::pair<std::string, std::string>> Values;
  struct ConfigSet {
    std::string id;
    Values values;  // parameter name, value as text
  };

  ConfigAdmin();

  // Takes the sets of "conf.<set>.<name>" from a component's "conf" node.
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
    Param param;
    param.name = param_name;
    param.defaultValue = def_val;
    param.assign = [&var, trans](const std::string& text) { return trans(var, text.c_str()); };
    param.converts = [trans](const std::string& text) {
      return config_detail::converts(trans, text);
    };
    param.kind = config_detail::kindOf(static_cast<const VarType*>(0));
    return addParam(param);
  }
  bool isExist(const char* param_name) const;

  // Brings bound variables to the active set when something changed since the last call.
  // A value that does not convert gives the variable its bound default, as the
  // middleware's own configuration does.
  void update();
  // Activates config_set (not a description set) and brings the variables to it at once.
  void update(const char* config_set);

  std::vector<ConfigSet> getConfigurationSets() const;
  bool getConfigurationSet(const std::string& id, ConfigSet& set) const;
  std::string getActiveId() const;
  bool haveConfig(const std::string& id) const;
  // Merges values into the set id, creating it when absent. A value of a bound parameter
  // that does not convert to its type is refused, and the refusal says why.
  bool setConfigurationSetValues(const ConfigSet& set, std::string* refusal = 0);
  bool addConfigurationSet(const ConfigSet& set, std::string* refusal = 0);
  bool removeConfigurationSet(const std::string& id);
  // Refuses description sets ("__..."): they are never active.
  bool activateConfigurationSet(const std::string& id);

  static bool isDescriptionSet(const std::string& id) { return id.compare(0, 2, "__") == 0; }

 private:
  struct Param {
    std::string name;
    std::string defaultValue;  // of bindParameter
    std::string current;       // the text last applied
    std::function<bool(const std::string&)> assign;
    std::function<bool(const std::string&)> converts;
    const char* kind;  // "an integer", ...
  };
  bool addParam(Param param);
  // Empty when every value of a real set converts, else one line naming the first that
  // does not.
  std::string refusalLocked(const ConfigSet& set) const;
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
