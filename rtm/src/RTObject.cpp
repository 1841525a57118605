/*
 * Joins a component's properties, configuration sets, ports and execution context into one object
 * and offers them over CORBA. initialize() creates the owned context, runs onInitialize and then
 * starts the context, whose thread calls the on_ methods; these pass to the overridable callbacks
 * through guarded() and refresh the configuration sets at fixed points of the cycle. exit() or
 * shutdownComponent() takes it all down again, with the context stopped before the ports are
 * touched. Contexts are known by handles: 0 for the owned one, higher numbers for attached ones.
 * m_lifeMutex covers the list of attached contexts and the flags that admit initialize(), exit()
 * and the shutdown once.
 */
#include <rtm/RTObject.h>

#include <cmath>

#include <rtm/CorbaPort.h>
#include <rtm/InPortBase.h>
#include <rtm/Manager.h>
#include <rtm/NVUtil.h>
#include <rtm/OutPortBase.h>
#include <rtm/PeriodicExecutionContext.h>
#include <rtm/SdoConfiguration.h>

#include "Log.h"
#include "Servants.h"

namespace RTC {
namespace {
// Handles of attached contexts start here, well clear of the owned context's 0. The third one
// attached has index 2 and so handle 1002.
const ExecutionContextHandle_t kParticipatingBase = 1000;
}

RTObject_impl::RTObject_impl(Manager* manager)
    : m_pManager(manager),
      m_pORB(CORBA::ORB::_duplicate(manager->getORB())),
      m_pPOA(PortableServer::POA::_duplicate(manager->getPOA())),
      m_created(false),
      m_initialized(false),
      m_exiting(false),
      m_finalized(false) {
  activateObject();
}

// Without a manager m_pManager stays null, and exit() and shutdownComponent() leave out their
// calls to it.
RTObject_impl::RTObject_impl(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa)
    : m_pManager(0),
      m_pORB(CORBA::ORB::_duplicate(orb)),
      m_pPOA(PortableServer::POA::_duplicate(poa)),
      m_created(false),
      m_initialized(false),
      m_exiting(false),
      m_finalized(false) {
  activateObject();
}

// The derived part is already destroyed here, so a component's overrides can be counted on for the
// last callbacks only if shutdownComponent() ran earlier.
RTObject_impl::~RTObject_impl() {
  if (m_ownedContext) {
    m_ownedContext->stop();
  }
}

// Runs in the constructors, so that m_objref is there when addPort() hands it to a port as the
// owner. The configuration servant works on m_configsets itself, not on a copy, so changes made
// through it are the component's own.
void RTObject_impl::activateObject() {
  CORBA::Object_var obj = rtm::activateServant(m_pPOA, this);
  m_objref = RTC::RTObject::_narrow(obj);
  m_sdoConfig.reset(new SDOPackage::Configuration_impl(m_configsets));
  m_sdoConfig->activateObject(m_pPOA);
}

// Kept apart from shutdownComponent(), which leaves this servant active: a remote exit() is still
// running on it when the shutdown returns.
void RTObject_impl::deactivateComponentObject() { rtm::deactivateServant(m_pPOA, this); }

// ---- callbacks a component overrides ----
ReturnCode_t RTObject_impl::onInitialize() { return RTC_OK; }
ReturnCode_t RTObject_impl::onFinalize() { return RTC_OK; }
ReturnCode_t RTObject_impl::onStartup(RTC::UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onShutdown(RTC::UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onActivated(RTC::UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onDeactivated(RTC::UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onExecute(RTC::UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onAborting(RTC::UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onError(RTC::UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onReset(RTC::UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onStateUpdate(RTC::UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onRateChanged(RTC::UniqueId) { return RTC_OK; }

// An exception that left a callback on the context's thread would end the whole program, so it
// becomes RTC_ERROR here. From on_execute, for example, that takes the context to ERROR_STATE.
// CORBA exceptions have a branch of their own, where _name() supplies the text for the log.
ReturnCode_t RTObject_impl::guarded(const char* name, const std::function<ReturnCode_t()>& action) {
  std::string what;
  try {
    return action();
  } catch (const std::exception& e) {
    what = e.what();
  } catch (const CORBA::Exception& e) {
    what = std::string("CORBA exception ") + e._name();
  } catch (...) {
    what = "unknown exception";
  }
  rtm::logError(std::string(getInstanceName()) + ": " + name + " threw " + what +
                "; taken as RTC_ERROR");
  return RTC_ERROR;
}

// ---- RTC::ComponentAction / DataFlowComponentAction ----
ReturnCode_t RTObject_impl::on_initialize() {
  ReturnCode_t result = guarded("onInitialize", [this] { return onInitialize(); });
  if (result != RTC_OK) {
    return result;
  }
  // Chosen after onInitialize, so that properties and sets the callback changes still count. If
  // the property names a set that does not exist, "default" is used instead.
  std::string active = m_properties.getProperty("configuration.active_config", "default");
  m_configsets.update(m_configsets.haveConfig(active) ? active.c_str() : "default");
  return RTC_OK;
}

ReturnCode_t RTObject_impl::on_finalize() {
  return guarded("onFinalize", [this] { return onFinalize(); });
}

ReturnCode_t RTObject_impl::on_startup(ExecutionContextHandle_t id) {
  return guarded("onStartup", [this, id] { return onStartup(id); });
}

ReturnCode_t RTObject_impl::on_shutdown(ExecutionContextHandle_t id) {
  return guarded("onShutdown", [this, id] { return onShutdown(id); });
}

// The refresh comes before the callback, so onActivated already works with the updated sets.
ReturnCode_t RTObject_impl::on_activated(ExecutionContextHandle_t id) {
  m_configsets.update();
  return guarded("onActivated", [this, id] { return onActivated(id); });
}

ReturnCode_t RTObject_impl::on_deactivated(ExecutionContextHandle_t id) {
  return guarded("onDeactivated", [this, id] { return onDeactivated(id); });
}

ReturnCode_t RTObject_impl::on_aborting(ExecutionContextHandle_t id) {
  return guarded("onAborting", [this, id] { return onAborting(id); });
}

ReturnCode_t RTObject_impl::on_error(ExecutionContextHandle_t id) {
  ReturnCode_t result = guarded("onError", [this, id] { return onError(id); });
  // A component in the error state runs no on_state_update, so this is where its sets are
  // refreshed meanwhile.
  m_configsets.update();
  return result;
}

ReturnCode_t RTObject_impl::on_reset(ExecutionContextHandle_t id) {
  return guarded("onReset", [this, id] { return onReset(id); });
}

ReturnCode_t RTObject_impl::on_execute(ExecutionContextHandle_t id) {
  return guarded("onExecute", [this, id] { return onExecute(id); });
}

// Refreshes the sets at the end of a cycle, so they are not refreshed from here while onExecute
// runs. The result is held back so that the refresh also happens when the callback fails.
ReturnCode_t RTObject_impl::on_state_update(ExecutionContextHandle_t id) {
  ReturnCode_t result = guarded("onStateUpdate", [this, id] { return onStateUpdate(id); });
  m_configsets.update();
  return result;
}

ReturnCode_t RTObject_impl::on_rate_changed(ExecutionContextHandle_t id) {
  return guarded("onRateChanged", [this, id] { return onRateChanged(id); });
}

// ---- RTC::LightweightRTObject ----
ReturnCode_t RTObject_impl::initialize() {
  {
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    // m_created stays set even when on_initialize() fails further down, so initialize() cannot be
    // repeated, while exit() is still accepted.
    if (m_created || m_exiting) {
      return PRECONDITION_NOT_MET;
    }
    m_created = true;
  }
  {
    coil::Properties* conf = m_properties.findNode("conf");
    if (conf != 0) {
      // The sets must be loaded before on_initialize(), which looks among them for the active one.
      m_configsets.loadSets(*conf);
    }
  }
  double rate = PeriodicExecutionContext::kDefaultRate;
  const std::string& rateText = m_properties.getProperty("exec_cxt.periodic.rate");
  // An absent rate takes the default silently; "abc", "0", "-5" or an infinite value is logged
  // first. The negated comparison also catches NaN, which is neither above nor below zero.
  if (!rateText.empty() &&
      (!coil::stringTo(rate, rateText.c_str()) || !(rate > 0.0) || !std::isfinite(rate))) {
    rtm::logError("exec_cxt.periodic.rate \"" + rateText +
                  "\" is no positive finite number; using 1000");
    rate = PeriodicExecutionContext::kDefaultRate;
  }
  // The context exists before onInitialize runs, so the callback can already reach it by handle 0,
  // for instance to set its rate. Its thread starts only after the callback has succeeded.
  m_ownedContext.reset(new PeriodicExecutionContext(this, rate));
  m_ownedContext->activateObject(m_pPOA);

  ReturnCode_t result = on_initialize();
  if (result != RTC_OK) {
    return result;
  }
  // Set on success only, since shutdownComponent() calls on_finalize() just for components that
  // got this far.
  m_initialized = true;
  m_ownedContext->start();
  return RTC_OK;
}

ReturnCode_t RTObject_impl::finalize() {
  // A running component is ended with exit(), which finalizes it.
  return PRECONDITION_NOT_MET;
}

bool RTObject_impl::isExiting() const {
  std::lock_guard<std::mutex> lock(m_lifeMutex);
  return m_exiting;
}

// The order matters: the context stops first, so that its callbacks do not meet ports half taken
// down, and on_finalize() runs after the ports have left their connections. The servants of the
// context and the configuration go last.
void RTObject_impl::shutdownComponent() {
  {
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    // A flag of its own is needed because exit() has already set m_exiting when it calls this.
    // Setting m_exiting below makes a later exit() refuse when the shutdown was called directly.
    if (m_finalized) {
      return;
    }
    m_finalized = true;
    m_exiting = true;
  }
  if (m_ownedContext) {
    m_ownedContext->stop();
  }
  for (size_t i = 0; i < m_ports.size(); ++i) {
    m_ports[i]->leaveConnections();
    m_ports[i]->deactivateInterfaces();
    m_ports[i]->deactivatePort();
  }
  if (m_initialized) {
    on_finalize();
  }
  if (m_pManager != 0) {
    m_pManager->unregisterComponent(this);
  }
  if (m_ownedContext) {
    m_ownedContext->deactivateObject();
  }
  m_sdoConfig->deactivateObject();
}

ReturnCode_t RTObject_impl::exit() {
  {
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    if (!m_created || m_exiting) {
      return PRECONDITION_NOT_MET;
    }
    // Set under the same lock as the check, so of two exits at the same time one goes on and the
    // other gets PRECONDITION_NOT_MET.
    m_exiting = true;
  }
  // From the component's own callbacks the manager's thread does the work, since the
  // context cannot wait for itself.
  if (!(m_ownedContext && m_ownedContext->onContextThread())) {
    shutdownComponent();
  }
  // Reached on both paths: after a finished shutdown, or from a callback with the shutdown still
  // to come.
  if (m_pManager != 0) {
    m_pManager->notifyFinalized(this);
  }
  return RTC_OK;
}

// True for a context this component owns or has attached, whether or not that context is running.
// Handle 0 is valid, hence the comparison with -1 excluded.
CORBA::Boolean RTObject_impl::is_alive(ExecutionContext_ptr exec_context) {
  return get_context_handle(exec_context) >= 0;
}

// The new handle follows from the list's length, and slots are not reused: after attaching one
// context as 1000 and detaching it, the next gets 1001. A context attached twice has two handles,
// of which get_context_handle() finds the lower.
ExecutionContextHandle_t RTObject_impl::attach_context(ExecutionContext_ptr exec_context) {
  if (CORBA::is_nil(exec_context)) {
    return -1;
  }
  std::lock_guard<std::mutex> lock(m_lifeMutex);
  CORBA::ULong n = m_participating.length();
  m_participating.length(n + 1);
  m_participating[n] = RTC::ExecutionContext::_duplicate(exec_context);
  return kParticipatingBase + static_cast<ExecutionContextHandle_t>(n);
}

ReturnCode_t RTObject_impl::detach_context(ExecutionContextHandle_t exec_handle) {
  std::lock_guard<std::mutex> lock(m_lifeMutex);
  ExecutionContextHandle_t index = exec_handle - kParticipatingBase;
  // Handle 0 gives index -1000, so the owned context cannot be detached; the nil test refuses a
  // second detach of the same handle.
  if (index < 0 || index >= static_cast<ExecutionContextHandle_t>(m_participating.length()) ||
      CORBA::is_nil(m_participating[index])) {
    return BAD_PARAMETER;
  }
  // The slot stays so that the handles of the others keep their meaning.
  m_participating[index] = RTC::ExecutionContext::_nil();
  return RTC_OK;
}

// The caller owns the returned reference. Unknown and detached handles give nil, as does 0 before
// initialize() has created the context.
ExecutionContext_ptr RTObject_impl::get_context(ExecutionContextHandle_t exec_handle) {
  if (exec_handle == 0 && m_ownedContext) {
    return m_ownedContext->getObjRef();
  }
  std::lock_guard<std::mutex> lock(m_lifeMutex);
  ExecutionContextHandle_t index = exec_handle - kParticipatingBase;
  if (index >= 0 && index < static_cast<ExecutionContextHandle_t>(m_participating.length())) {
    return RTC::ExecutionContext::_duplicate(m_participating[index]);
  }
  return RTC::ExecutionContext::_nil();
}

ExecutionContextList* RTObject_impl::get_owned_contexts() {
  ExecutionContextList_var list = new ExecutionContextList();
  if (m_ownedContext) {
    list->length(1);
    list[0] = m_ownedContext->getObjRef();
  }
  return list._retn();
}

ExecutionContextList* RTObject_impl::get_participating_contexts() {
  ExecutionContextList_var list = new ExecutionContextList();
  std::lock_guard<std::mutex> lock(m_lifeMutex);
  for (CORBA::ULong i = 0; i < m_participating.length(); ++i) {
    // Detached slots are left out, so a position in this list says nothing about the handle: with
    // 1001 detached from 1000 to 1002, the second entry is the context of 1002.
    if (CORBA::is_nil(m_participating[i])) {
      continue;
    }
    CORBA::ULong n = list->length();
    list->length(n + 1);
    list[n] = RTC::ExecutionContext::_duplicate(m_participating[i]);
  }
  return list._retn();
}

ExecutionContextHandle_t RTObject_impl::get_context_handle(ExecutionContext_ptr cxt) {
  if (CORBA::is_nil(cxt)) {
    return -1;
  }
  try {
    if (m_ownedContext) {
      ExecutionContextService_var own = m_ownedContext->getObjRef();
      if (cxt->_is_equivalent(own)) {
        return 0;
      }
    }
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    for (CORBA::ULong i = 0; i < m_participating.length(); ++i) {
      if (!CORBA::is_nil(m_participating[i]) && cxt->_is_equivalent(m_participating[i])) {
        return kParticipatingBase + static_cast<ExecutionContextHandle_t>(i);
      }
    }
  } catch (const CORBA::SystemException&) {}
  return -1;
}

// ---- RTC::RTObject ----
ComponentProfile* RTObject_impl::get_component_profile() {
  ComponentProfile_var profile = new ComponentProfile();
  profile->instance_name = m_properties.getProperty("instance_name").c_str();
  profile->type_name = m_properties.getProperty("type_name").c_str();
  profile->description = m_properties.getProperty("description").c_str();
  profile->version = m_properties.getProperty("version").c_str();
  profile->vendor = m_properties.getProperty("vendor").c_str();
  profile->category = m_properties.getProperty("category").c_str();
  profile->port_profiles.length(static_cast<CORBA::ULong>(m_ports.size()));
  for (size_t i = 0; i < m_ports.size(); ++i) {
    // The port variable frees the profile it was given, while the assignment below stores a deep
    // copy in the list.
    PortProfile_var port = m_ports[i]->get_port_profile();
    profile->port_profiles[static_cast<CORBA::ULong>(i)] = port.in();
  }
  profile->parent = RTC::RTObject::_nil();
  NVUtil::copyFromProperties(profile->properties, m_properties);
  return profile._retn();
}

PortServiceList* RTObject_impl::get_ports() {
  PortServiceList_var list = new PortServiceList();
  list->length(static_cast<CORBA::ULong>(m_ports.size()));
  for (size_t i = 0; i < m_ports.size(); ++i) {
    list[static_cast<CORBA::ULong>(i)] = m_ports[i]->getPortRef();
  }
  return list._retn();
}

// ---- SDOPackage::SDO ----
SDOPackage::OrganizationList* RTObject_impl::get_owned_organizations() {
  // An empty list stands for none, because CORBA does not allow a null pointer as a returned
  // sequence.
  return new SDOPackage::OrganizationList();
}

char* RTObject_impl::get_sdo_id() { return CORBA::string_dup(getInstanceName()); }

// Reports the description; the type name is found as the model in get_device_profile().
char* RTObject_impl::get_sdo_type() { return CORBA::string_dup(getDescription()); }

SDOPackage::DeviceProfile* RTObject_impl::get_device_profile() {
  SDOPackage::DeviceProfile_var profile = new SDOPackage::DeviceProfile();
  profile->device_type = getCategory();
  profile->manufacturer = getVendor();
  profile->model = getTypeName();
  profile->version = getVersion();
  return profile._retn();
}

SDOPackage::ServiceProfileList* RTObject_impl::get_service_profiles() {
  return new SDOPackage::ServiceProfileList();
}

SDOPackage::ServiceProfile* RTObject_impl::get_service_profile(const char*) {
  throw SDOPackage::InvalidParameter("no such service");
}

SDOPackage::SDOService_ptr RTObject_impl::get_sdo_service(const char*) {
  throw SDOPackage::InvalidParameter("no such service");
}

SDOPackage::Configuration_ptr RTObject_impl::get_configuration() {
  return m_sdoConfig->getObjRef();
}

SDOPackage::Monitoring_ptr RTObject_impl::get_monitoring() {
  throw SDOPackage::NotAvailable("monitoring is not offered");
}

SDOPackage::OrganizationList* RTObject_impl::get_organizations() {
  return new SDOPackage::OrganizationList();
}

SDOPackage::NVList* RTObject_impl::get_status_list() { return new SDOPackage::NVList(); }

CORBA::Any* RTObject_impl::get_status(const char*) {
  throw SDOPackage::InvalidParameter("no such status");
}

// ---- local interface ----
const char* RTObject_impl::getInstanceName() {
  return m_properties.getProperty("instance_name").c_str();
}
// The properties and the logger learn the new name here. Ports are handed the name in addPort(),
// so it should be set before they are added.
void RTObject_impl::setInstanceName(const char* instance_name) {
  m_properties.setProperty("instance_name", instance_name);
  rtclog.setName(instance_name);
}
const char* RTObject_impl::getTypeName() { return m_properties.getProperty("type_name").c_str(); }
const char* RTObject_impl::getDescription() {
  return m_properties.getProperty("description").c_str();
}
const char* RTObject_impl::getVersion() { return m_properties.getProperty("version").c_str(); }
const char* RTObject_impl::getVendor() { return m_properties.getProperty("vendor").c_str(); }
const char* RTObject_impl::getCategory() { return m_properties.getProperty("category").c_str(); }

std::vector<std::string> RTObject_impl::getNamingNames() {
  return coil::split(m_properties.getProperty("naming.names"), ",", true);
}

RTObject_ptr RTObject_impl::getObjRef() const { return RTC::RTObject::_duplicate(m_objref); }

void RTObject_impl::setProperties(const coil::Properties& prop) {
  m_properties << prop;
  // The merged properties may bring another instance name, which the logger has to follow.
  rtclog.setName(m_properties.getProperty("instance_name").c_str());
}

coil::Properties& RTObject_impl::getProperties() { return m_properties; }

void RTObject_impl::updateParameters(const char* config_set) { m_configsets.update(config_set); }

// Refuses a port that is already listed or shares its short name with a listed one, and leaves it
// untouched then. The list holds plain pointers, so a port must live until it is removed or the
// component has shut down.
bool RTObject_impl::addPort(PortBase& port) {
  for (size_t i = 0; i < m_ports.size(); ++i) {
    if (m_ports[i] == &port || m_ports[i]->getShortName() == port.getShortName()) {
      return false;
    }
  }
  port.setOwner(m_objref, getInstanceName());
  port.activatePort(m_pPOA);
  port.activateInterfaces();
  m_ports.push_back(&port);
  return true;
}

// The cast selects the PortBase overload; without it this method would call itself without end.
bool RTObject_impl::addPort(CorbaPort& port) { return addPort(static_cast<PortBase&>(port)); }

// The port is listed under its own short name; the name argument has no effect.
bool RTObject_impl::addInPort(const char* /*name*/, InPortBase& inport) { return addPort(inport); }

bool RTObject_impl::addOutPort(const char* /*name*/, OutPortBase& outport) {
  return addPort(outport);
}

// Drops the result, so a caller who has to know of a refused port uses addInPort() instead.
void RTObject_impl::registerInPort(const char* name, InPortBase& inport) {
  addInPort(name, inport);
}

void RTObject_impl::registerOutPort(const char* name, OutPortBase& outport) {
  addOutPort(name, outport);
}

bool RTObject_impl::removePort(PortBase& port) {
  for (PortBaseList::iterator it = m_ports.begin(); it != m_ports.end(); ++it) {
    if (*it != &port) {
      continue;
    }
    // Taken off the list first, so that profiles and port lists no longer show it while it is
    // disconnected. The iterator is invalid from here on, and the method returns without using it
    // again.
    m_ports.erase(it);
    port.disconnect_all();
    port.deactivateInterfaces();
    port.deactivatePort();
    return true;
  }
  return false;
}

bool RTObject_impl::removeInPort(InPortBase& port) { return removePort(port); }
bool RTObject_impl::removeOutPort(OutPortBase& port) { return removePort(port); }

ExecutionContext_ptr RTObject_impl::getExecutionContext(RTC::UniqueId ec_id) {
  return get_context(ec_id);
}

double RTObject_impl::getExecutionRate(RTC::UniqueId ec_id) {
  ExecutionContext_var context = get_context(ec_id);
  return CORBA::is_nil(context) ? 0.0 : context->get_rate();
}

// For the owned context BAD_PARAMETER can also mean a rate that is not positive and finite, not
// just an unknown handle.
ReturnCode_t RTObject_impl::setExecutionRate(RTC::UniqueId ec_id, double rate) {
  ExecutionContext_var context = get_context(ec_id);
  return CORBA::is_nil(context) ? BAD_PARAMETER : context->set_rate(rate);
}
}  // namespace RTC
