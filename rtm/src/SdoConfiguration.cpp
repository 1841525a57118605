/*
 * Lets CORBA clients read, change, add, remove and activate a component's configuration sets. The
 * sets themselves stay in the ConfigAdmin passed to the constructor by reference, which must
 * outlive this servant; toCorba() and fromCorba() translate between its form and the CORBA one.
 * Refusals become SDO exceptions, with ConfigAdmin's own reason as the text where it gives one.
 * activateObject() has to run before getObjRef() can give out a usable reference.
 */
#include <rtm/SdoConfiguration.h>

#include "Servants.h"

namespace SDOPackage {
namespace {
ConfigurationSet* toCorba(const RTC::ConfigAdmin::ConfigSet& set) {
  ConfigurationSet* result = new ConfigurationSet();
  result->id = set.id.c_str();
  result->description = "";
  result->configuration_data.length(static_cast<CORBA::ULong>(set.values.size()));
  for (size_t i = 0; i < set.values.size(); ++i) {
    result->configuration_data[i].name = set.values[i].first.c_str();
    // Inserted as a CORBA string, the one type that fromCorba() accepts on the way back.
    result->configuration_data[i].value <<= set.values[i].second.c_str();
  }
  return result;
}

RTC::ConfigAdmin::ConfigSet fromCorba(const ConfigurationSet& set) {
  RTC::ConfigAdmin::ConfigSet result;
  result.id = static_cast<const char*>(set.id);
  for (CORBA::ULong i = 0; i < set.configuration_data.length(); ++i) {
    const char* text = 0;
    // A value of another type, such as a number, rejects the whole set. As the conversion ends
    // before ConfigAdmin is called, no part of such a set is stored.
    if (!(set.configuration_data[i].value >>= text)) {
      throw InvalidParameter("configuration values must be strings");
    }
    // The extracted text still belongs to the Any, so it is copied here.
    result.values.push_back(
        std::make_pair(std::string(set.configuration_data[i].name), std::string(text)));
  }
  return result;
}
}  // namespace

Configuration_impl::Configuration_impl(RTC::ConfigAdmin& configsets) : m_configsets(configsets) {}

Configuration_impl::~Configuration_impl() {}

ConfigurationSetList* Configuration_impl::get_configuration_sets() {
  // Works on a local copy, so the length set below and the loop agree even if sets are added
  // meanwhile.
  std::vector<RTC::ConfigAdmin::ConfigSet> sets = m_configsets.getConfigurationSets();
  ConfigurationSetList_var result = new ConfigurationSetList();
  result->length(static_cast<CORBA::ULong>(sets.size()));
  for (size_t i = 0; i < sets.size(); ++i) {
    // toCorba() allocates the set; this variable frees it after the list has taken its copy.
    ConfigurationSet_var set = toCorba(sets[i]);
    result[static_cast<CORBA::ULong>(i)] = set.in();
  }
  return result._retn();
}

ConfigurationSet* Configuration_impl::get_configuration_set(const char* config_id) {
  RTC::ConfigAdmin::ConfigSet set;
  if (config_id == 0 || !m_configsets.getConfigurationSet(config_id, set)) {
    throw InvalidParameter("no such configuration set");
  }
  return toCorba(set);
}

CORBA::Boolean Configuration_impl::set_configuration_set_values(
    const ConfigurationSet& configuration_set) {
  if (std::string(configuration_set.id).empty()) {
    throw InvalidParameter("empty configuration set id");
  }
  std::string refusal;
  if (!m_configsets.setConfigurationSetValues(fromCorba(configuration_set), &refusal)) {
    throw InvalidParameter(refusal.empty() ? "the values were refused" : refusal.c_str());
  }
  return true;
}

ConfigurationSet* Configuration_impl::get_active_configuration_set() {
  RTC::ConfigAdmin::ConfigSet set;
  if (!m_configsets.getConfigurationSet(m_configsets.getActiveId(), set)) {
    throw NotAvailable("no active configuration set");
  }
  return toCorba(set);
}

CORBA::Boolean Configuration_impl::add_configuration_set(
    const ConfigurationSet& configuration_set) {
  if (std::string(configuration_set.id).empty()) {
    throw InvalidParameter("empty configuration set id");
  }
  // Checked ahead of the conversion, so a repeated id is reported as such even when its values are
  // unusable too.
  if (m_configsets.haveConfig(static_cast<const char*>(configuration_set.id))) {
    throw InvalidParameter("the configuration set exists already");
  }
  std::string refusal;
  if (!m_configsets.addConfigurationSet(fromCorba(configuration_set), &refusal)) {
    throw InvalidParameter(refusal.empty() ? "the set was refused" : refusal.c_str());
  }
  return true;
}

CORBA::Boolean Configuration_impl::remove_configuration_set(const char* config_id) {
  if (config_id == 0 || !m_configsets.haveConfig(config_id)) {
    throw InvalidParameter("no such configuration set");
  }
  return m_configsets.removeConfigurationSet(config_id);
}

CORBA::Boolean Configuration_impl::activate_configuration_set(const char* config_id) {
  // Tested first to give description sets their own message. A null id skips this test and is
  // refused by the next one.
  if (config_id != 0 && RTC::ConfigAdmin::isDescriptionSet(config_id)) {
    throw InvalidParameter("a description set describes parameters and is never active");
  }
  if (config_id == 0 || !m_configsets.activateConfigurationSet(config_id)) {
    throw InvalidParameter("no such configuration set");
  }
  return true;
}

Configuration_ptr Configuration_impl::getObjRef() {
  return SDOPackage::Configuration::_duplicate(m_objref);
}

void Configuration_impl::activateObject(PortableServer::POA_ptr poa) {
  m_poa = PortableServer::POA::_duplicate(poa);
  CORBA::Object_var obj = rtm::activateServant(m_poa, this);
  m_objref = SDOPackage::Configuration::_narrow(obj);
}

void Configuration_impl::deactivateObject() { rtm::deactivateServant(m_poa, this); }
}  // namespace SDOPackage
