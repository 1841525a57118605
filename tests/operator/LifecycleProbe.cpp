// A component whose state changes fail or wait as its configuration says, for the tests of
// the operator tool's state changes on either runtime.
//   fail_in       the callbacks that answer RTC_ERROR: any of "activate", "execute",
//                 "deactivate", "reset", separated by commas
//   deact_waits_for  onDeactivated waits until this file exists (at most 20 s; then fails)
//   deact_makes   onDeactivated makes this file
// Each callback but onExecute writes "on<Name> execution" first. The rtc.conf key probe.instance_name
// names the component (default LifecycleProbe0), so that several run beside each other.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>

#include "common/ComponentMain.h"
#include "common/Console.h"

// clang-format off
static const char* lifecycleprobe_spec[] = {
    "implementation_id", "LifecycleProbe", "type_name", "LifecycleProbe", "description",
    "State changes that fail or wait on request", "version", "1.0", "vendor", "KJV",
    "category", "Test", "activity_type", "PERIODIC", "kind", "DataFlowComponent",
    "max_instance", "1", "language", "C++", "lang_type", "compile",
    "conf.default.fail_in", "", "conf.default.deact_waits_for", "", "conf.default.deact_makes", "",
    ""};
// clang-format on

class LifecycleProbe : public RTC::DataFlowComponentBase {
 public:
  explicit LifecycleProbe(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager) {}

  RTC::ReturnCode_t onInitialize() override {
    bindParameter("fail_in", m_failIn, "");
    bindParameter("deact_waits_for", m_deactWaitsFor, "");
    bindParameter("deact_makes", m_deactMakes, "");
    common::writeLine("onInitialize execution");
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onActivated(RTC::UniqueId /*ec_id*/) override {
    common::writeLine("onActivated execution");
    return answer("activate");
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId /*ec_id*/) override { return answer("execute"); }
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId /*ec_id*/) override {
    common::writeLine("onDeactivated execution");
    if (!m_deactMakes.empty()) std::ofstream(m_deactMakes.c_str()) << "made\n";
    if (!m_deactWaitsFor.empty() && !appears(m_deactWaitsFor)) {
      common::writeLine("ERROR: " + m_deactWaitsFor + " did not appear");
      return RTC::RTC_ERROR;
    }
    return answer("deactivate");
  }
  RTC::ReturnCode_t onReset(RTC::UniqueId /*ec_id*/) override {
    common::writeLine("onReset execution");
    return answer("reset");
  }

 private:
  RTC::ReturnCode_t answer(const std::string& callback) const {
    const std::string list = "," + m_failIn + ",";
    return list.find("," + callback + ",") == std::string::npos ? RTC::RTC_OK : RTC::RTC_ERROR;
  }
  static bool appears(const std::string& path) {
    struct stat info;
    for (int i = 0; i < 2000; ++i) {
      if (stat(path.c_str(), &info) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string m_failIn;
  std::string m_deactWaitsFor;
  std::string m_deactMakes;
};

static void ModuleInit(RTC::Manager* manager) {
  coil::Properties profile(lifecycleprobe_spec);
  manager->registerFactory(profile, RTC::Create<LifecycleProbe>, RTC::Delete<LifecycleProbe>);
  const std::string name = manager->getConfig().getProperty("probe.instance_name");
  common::createComponentOrAbort(
      manager, name.empty() ? "LifecycleProbe" : ("LifecycleProbe?instance_name=" + name).c_str());
}

int main(int argc, char** argv) { return common::runComponentProgram(argc, argv, ModuleInit); }
