// The SDOPackage::Configuration object of a component: tools read and change its
// configuration sets through it.
#ifndef RTM_SDOCONFIGURATION_H
#define RTM_SDOCONFIGURATION_H

#include <rtm/ConfigAdmin.h>
#include <rtm/RTC.h>

namespace SDOPackage {
// Serves the sets of one ConfigAdmin as a CORBA object.
class Configuration_impl : public virtual POA_SDOPackage::Configuration {
 public:
  explicit Configuration_impl(RTC::ConfigAdmin& configsets);
  virtual ~Configuration_impl();

  // By the CORBA mapping, the caller of a servant method takes over the structure it returns, so
  // the getters must hand out a fresh allocation, not a pointer to shared data.
  ConfigurationSetList* get_configuration_sets();
  ConfigurationSet* get_configuration_set(const char* config_id);
  CORBA::Boolean set_configuration_set_values(const ConfigurationSet& configuration_set);
  ConfigurationSet* get_active_configuration_set();
  CORBA::Boolean add_configuration_set(const ConfigurationSet& configuration_set);
  CORBA::Boolean remove_configuration_set(const char* config_id);
  CORBA::Boolean activate_configuration_set(const char* config_id);

  Configuration_ptr getObjRef();
  void activateObject(PortableServer::POA_ptr poa);
  void deactivateObject();

 private:
  // Not owned: the ConfigAdmin passed to the constructor must outlive this object.
  RTC::ConfigAdmin& m_configsets;
  PortableServer::POA_var m_poa;
  // The _var releases its reference when reassigned or destroyed.
  Configuration_var m_objref;
};
}  // namespace SDOPackage

#endif
