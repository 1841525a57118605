// The component object: lifecycle callbacks, ports, configuration and the standard
// interfaces tools use (OpenRTM::DataFlowComponent and the SDO interfaces).
#ifndef RTM_RTOBJECT_H
#define RTM_RTOBJECT_H

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <coil/Properties.h>
#include <rtm/ConfigAdmin.h>
#include <rtm/PortBase.h>
#include <rtm/RTC.h>
#include <rtm/SystemLogger.h>

namespace SDOPackage {
class Configuration_impl;
}

namespace RTC {
class Manager;
class InPortBase;
class OutPortBase;
class CorbaPort;
class PeriodicExecutionContext;

class RTObject_impl : public virtual POA_OpenRTM::DataFlowComponent {
 public:
  explicit RTObject_impl(Manager* manager);
  RTObject_impl(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa);
  virtual ~RTObject_impl();

 protected:
  // The callbacks a component overrides; each answers RTC_OK unless overridden.
  virtual ReturnCode_t onInitialize();
  virtual ReturnCode_t onFinalize();
  virtual ReturnCode_t onStartup(RTC::UniqueId exec_handle);
  virtual ReturnCode_t onShutdown(RTC::UniqueId exec_handle);
  virtual ReturnCode_t onActivated(RTC::UniqueId exec_handle);
  virtual ReturnCode_t onDeactivated(RTC::UniqueId exec_handle);
  virtual ReturnCode_t onExecute(RTC::UniqueId exec_handle);
  virtual ReturnCode_t onAborting(RTC::UniqueId exec_handle);
  virtual ReturnCode_t onError(RTC::UniqueId exec_handle);
  virtual ReturnCode_t onReset(RTC::UniqueId exec_handle);
  virtual ReturnCode_t onStateUpdate(RTC::UniqueId exec_handle);
  virtual ReturnCode_t onRateChanged(RTC::UniqueId exec_handle);

 public:
  // RTC::LightweightRTObject
  ReturnCode_t initialize();
  ReturnCode_t finalize();
  CORBA::Boolean is_alive(ExecutionContext_ptr exec_context);
  ReturnCode_t exit();
  ExecutionContextHandle_t attach_context(ExecutionContext_ptr exec_context);
  ReturnCode_t detach_context(ExecutionContextHandle_t exec_handle);
  ExecutionContext_ptr get_context(ExecutionContextHandle_t exec_handle);
  ExecutionContextList* get_owned_contexts();
  ExecutionContextList* get_participating_contexts();
  ExecutionContextHandle_t get_context_handle(ExecutionContext_ptr cxt);

  // RTC::RTObject
  ComponentProfile* get_component_profile();
  PortServiceList* get_ports();

  // RTC::ComponentAction and RTC::DataFlowComponentAction: the callbacks with exceptions
  // caught (an exception counts as RTC_ERROR) and configuration updates where they belong.
  ReturnCode_t on_initialize();
  ReturnCode_t on_finalize();
  ReturnCode_t on_startup(ExecutionContextHandle_t exec_handle);
  ReturnCode_t on_shutdown(ExecutionContextHandle_t exec_handle);
  ReturnCode_t on_activated(ExecutionContextHandle_t exec_handle);
  ReturnCode_t on_deactivated(ExecutionContextHandle_t exec_handle);
  ReturnCode_t on_aborting(ExecutionContextHandle_t exec_handle);
  ReturnCode_t on_error(ExecutionContextHandle_t exec_handle);
  ReturnCode_t on_reset(ExecutionContextHandle_t exec_handle);
  ReturnCode_t on_execute(ExecutionContextHandle_t exec_handle);
  ReturnCode_t on_state_update(ExecutionContextHandle_t exec_handle);
  ReturnCode_t on_rate_changed(ExecutionContextHandle_t exec_handle);

  // SDOPackage::SDOSystemElement and SDOPackage::SDO
  SDOPackage::OrganizationList* get_owned_organizations();
  char* get_sdo_id();
  char* get_sdo_type();
  SDOPackage::DeviceProfile* get_device_profile();
  SDOPackage::ServiceProfileList* get_service_profiles();
  SDOPackage::ServiceProfile* get_service_profile(const char* id);
  SDOPackage::SDOService_ptr get_sdo_service(const char* id);
  SDOPackage::Configuration_ptr get_configuration();
  SDOPackage::Monitoring_ptr get_monitoring();
  SDOPackage::OrganizationList* get_organizations();
  SDOPackage::NVList* get_status_list();
  CORBA::Any* get_status(const char* name);

  // Local interface
  const char* getInstanceName();
  void setInstanceName(const char* instance_name);
  const char* getTypeName();
  const char* getDescription();
  const char* getVersion();
  const char* getVendor();
  const char* getCategory();
  std::vector<std::string> getNamingNames();
  RTObject_ptr getObjRef() const;

  void setProperties(const coil::Properties& prop);
  coil::Properties& getProperties();

  template <typename VarType>
  bool bindParameter(const char* param_name, VarType& var, const char* def_val,
                     bool (*trans)(VarType&, const char*) = coil::stringTo) {
    return m_configsets.bindParameter(param_name, var, def_val, trans);
  }
  ConfigAdmin& getConfigService() { return m_configsets; }
  void updateParameters(const char* config_set);

  bool addPort(PortBase& port);
  bool addPort(CorbaPort& port);
  bool addInPort(const char* name, InPortBase& inport);
  bool addOutPort(const char* name, OutPortBase& outport);
  // The older names of addInPort and addOutPort.
  void registerInPort(const char* name, InPortBase& inport);
  void registerOutPort(const char* name, OutPortBase& outport);
  bool removePort(PortBase& port);
  bool removeInPort(InPortBase& port);
  bool removeOutPort(OutPortBase& port);

  ExecutionContext_ptr getExecutionContext(RTC::UniqueId ec_id);
  double getExecutionRate(RTC::UniqueId ec_id);
  ReturnCode_t setExecutionRate(RTC::UniqueId ec_id, double rate);
  PeriodicExecutionContext* ownedContext() { return m_ownedContext.get(); }

  // Stops the context (deactivating the component), finalizes, withdraws the ports and
  // the names. Safe to call more than once; the first call does the work.
  void shutdownComponent();
  bool isExiting() const;
  // Withdraws the component object itself from the POA.
  void deactivateComponentObject();

 protected:
  Manager* m_pManager;
  CORBA::ORB_var m_pORB;
  PortableServer::POA_var m_pPOA;
  coil::Properties m_properties;
  ConfigAdmin m_configsets;
  // The logger of RTC_INFO((...)) and the other logging macros, named after the instance.
  Logger rtclog;

 private:
  void activateObject();
  ReturnCode_t guarded(const char* name, const std::function<ReturnCode_t()>& action);

  RTObject_var m_objref;
  std::unique_ptr<PeriodicExecutionContext> m_ownedContext;
  std::unique_ptr<SDOPackage::Configuration_impl> m_sdoConfig;
  ExecutionContextList m_participating;
  PortBaseList m_ports;
  mutable std::mutex m_lifeMutex;
  bool m_created;
  bool m_initialized;  // onInitialize succeeded, so onFinalize is owed
  bool m_exiting;
  bool m_finalized;
};

typedef RTObject_impl RtcBase;
}  // namespace RTC

#endif
