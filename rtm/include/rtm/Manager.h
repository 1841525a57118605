// The manager of a component program: reads the configuration (rtc.conf, -f FILE,
// -o key:value), runs the ORB, creates components from registered factories, binds them in
// the naming services and shuts everything down on a signal or when the last component
// has exited.
#ifndef RTM_MANAGER_H
#define RTM_MANAGER_H

#include <memory>
#include <string>
#include <vector>

#include <coil/Properties.h>
#include <rtm/Factory.h>
#include <rtm/RTC.h>
#include <rtm/RTObject.h>

namespace RTC {
class Manager {
 public:
  typedef void (*ModuleInitProc)(Manager* manager);

  // Creates the one manager of the process (later calls return it unchanged).
  static Manager* init(int argc, char** argv);
  static Manager& instance();

  void setModuleInitProc(ModuleInitProc proc);
  // Activates the POA manager and calls the module-init procedure.
  bool activateManager();
  // With no_block false, returns only after shutdown.
  void runManager(bool no_block = false);
  // Requests shutdown; runManager returns once components are finalized.
  void terminate();
  void shutdown();
  void join();

  bool registerFactory(coil::Properties& profile, RtcNewFunc new_func, RtcDeleteFunc delete_func);
  std::vector<std::string> getModulesFactories();
  // comp_args: a type name, optionally followed by "?key=value&key=value".
  RTObject_impl* createComponent(const char* comp_args);
  void deleteComponent(RTObject_impl* comp);
  void deleteComponent(const char* instance_name);
  RTObject_impl* getComponent(const char* instance_name);
  std::vector<RTObject_impl*> getComponents();

  // Binds / unbinds a component under its naming names in every naming service.
  bool registerComponent(RTObject_impl* comp);
  bool unregisterComponent(RTObject_impl* comp);
  // Called when a component has finished exiting; the manager deletes it and shuts
  // down after the last one when manager.shutdown_on_nortcs is YES.
  void notifyFinalized(RTObject_impl* comp);

  coil::Properties& getConfig();
  CORBA::ORB_ptr getORB();
  PortableServer::POA_ptr getPOA();
  PortableServer::POAManager_ptr getPOAManager();

  ~Manager();

 private:
  Manager();
  Manager(const Manager&);
  Manager& operator=(const Manager&);

  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
}  // namespace RTC

#endif
