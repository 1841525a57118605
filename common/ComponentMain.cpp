#include "ComponentMain.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <coil/stringutil.h>
#include <rtm/config_rtc.h>
#include <rtm/NVUtil.h>
#include <rtm/RTObject.h>
#include <rtm/SystemLogger.h>

#include "CallDeadlines.h"
#include "Console.h"
#include "LogFile.h"
#include "ProgramOptions.h"
#include "StartChecks.h"

namespace common {

namespace {

// While the program only describes itself, the component's and the runtime's own lines
// (onInitialize, the listening address, ...) are kept off both streams.
class QuietStreams {
 public:
  // Flushed before the switch, or text already buffered for the real streams would end up in
  // /dev/null.
  QuietStreams() {
    std::fflush(stdout);
    std::fflush(stderr);
    s_savedOut = dup(1);
    s_savedErr = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
  }
  ~QuietStreams() { restore(); }

  // Also called before the program aborts, so that its last line is seen.
  static void restore() {
    // Negative descriptors mean nothing is muted, so a second call, or a call during a normal run,
    // does nothing.
    if (s_savedOut < 0) return;
    // Flushed while still redirected, so that buffered muted text is discarded instead of
    // appearing after the switch back.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(s_savedOut, 1);
    dup2(s_savedErr, 2);
    close(s_savedOut);
    close(s_savedErr);
    s_savedOut = s_savedErr = -1;
  }

 private:
  // Duplicates of the real descriptors while muted, -1 otherwise. There is one pair for the
  // program, so only one QuietStreams may exist at a time.
  static int s_savedOut;
  static int s_savedErr;
};

int QuietStreams::s_savedOut = -1;
int QuietStreams::s_savedErr = -1;

// With logging on, the component's profile tells where the log file is (logger.file_name,
// absolute), so that tools beside the system can show its lines.
void publishLogFile(RTC::Manager& manager, RTC::RtcBase& component) {
  coil::Properties& config = manager.getConfig();
  if (!coil::toBool(config.getProperty("logger.enable"), "YES", "NO", false)) return;
  char currentDir[4096];
  if (getcwd(currentDir, sizeof(currentDir)) == nullptr) return;
  const std::string file = resolvedLogFile(config.getProperty("logger.file_name"),
                                           static_cast<long>(getpid()), currentDir);
  if (!file.empty()) component.getProperties().setProperty("logger.file_name", file);
}

// The program's console lines go into the middleware's log file as well (when logger.enable
// is YES, at the levels logger.log_level lets through): standard output under the logger
// "stdout", standard error under "stderr", each at the level of its beginning (lineLevel).
void copyConsoleToLog(Stream stream, const std::string& text) {
  static RTC::Logger outLog("stdout");
  static RTC::Logger errLog("stderr");
  RTC::Logger& rtclog = stream == Stream::Err ? errLog : outLog;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    switch (lineLevel(line)) {
      case LineLevel::Error:
        RTC_ERROR(("%s", line.c_str()));
        break;
      case LineLevel::Warning:
        RTC_WARN(("%s", line.c_str()));
        break;
      case LineLevel::Info:
        RTC_INFO(("%s", line.c_str()));
        break;
    }
  }
}

// "/usr/bin/tool" gives "tool"; a null path gives "program".
std::string baseName(const char* path) {
  const std::string text = path != nullptr ? path : "program";
  const std::string::size_type slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Text that fills the column still gets one blank, so it never runs into the next one.
std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// The profile, the ports and the configuration parameters of the program's component.
std::string describeComponent(RTC::RtcBase& component) {
  coil::Properties& properties = component.getProperties();
  std::string text = "Component " + properties.getProperty("type_name") + ":\n";
  const char* const profileKeys[] = {
      "implementation_id", "type_name", "description",  "version",  "vendor",   "category",
      "activity_type",     "kind",      "max_instance", "language", "lang_type"};
  for (const char* key : profileKeys)
    text += "  " + padded(key, 19) + properties.getProperty(key) + "\n";

  text += "Ports:\n";
  RTC::PortServiceList_var ports = component.get_ports();
  // Port names can carry the instance name: for an instance "Sample0", "Sample0.Answers" is listed
  // as "Answers".
  const std::string prefix = properties.getProperty("instance_name") + ".";
  for (CORBA::ULong i = 0; i < ports->length(); ++i) {
    RTC::PortProfile_var profile = ports[i]->get_port_profile();
    std::string name = static_cast<const char*>(profile->name);
    if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
    coil::Properties port;
    NVUtil::copyToProperties(port, profile->properties);
    const std::string type = port.getProperty("port.port_type");
    if (type == "DataInPort" || type == "DataOutPort") {
      text += "  " + padded(name, 26) + (type == "DataInPort" ? "in   " : "out  ") +
              idlTypeName(port.getProperty("dataport.data_type")) + "\n";
      continue;
    }
    text += "  " + padded(name, 26) + "service\n";
    for (CORBA::ULong k = 0; k < profile->interfaces.length(); ++k) {
      const RTC::PortInterfaceProfile& interface = profile->interfaces[k];
      text += std::string("    ") +
              (interface.polarity == RTC::PROVIDED ? "provides " : "requires ") +
              static_cast<const char*>(interface.instance_name) + " (" +
              static_cast<const char*>(interface.type_name) + ")\n";
    }
  }

  text += "Configuration parameters (name = default):\n";
  // Null when the component has no parameters; names is then empty and the loop that uses defaults
  // does not run.
  const coil::Properties* defaults = properties.findNode("conf.default");
  const std::vector<std::string> names =
      defaults != nullptr ? defaults->propertyNames() : std::vector<std::string>();
  if (names.empty()) text += "  none\n";
  for (const std::string& name : names) {
    text += "  " + name + " = " + defaults->getProperty(name);
    const std::string widget = properties.getProperty("conf.__widget__." + name);
    const std::string constraints = properties.getProperty("conf.__constraints__." + name);
    // Widget "text" with constraint "x>0" gives "(text, x>0)"; with only one of them the comma is
    // left out.
    if (!widget.empty() || !constraints.empty()) {
      text +=
          "  (" + widget + (widget.empty() || constraints.empty() ? "" : ", ") + constraints + ")";
    }
    text += "\n";
  }
  return text;
}

// --help and --version: the component is created on a manager that registers nothing,
// writes no log and listens on loopback only, and read; the process then ends.
int describeProgram(const std::string& program, bool help, void (*moduleInit)(RTC::Manager*),
                    const char* helpNotes) {
  std::vector<std::string> arguments = {
      program, "-f", "/dev/null", "-o", "naming.enable:NO", "-o", "corba.endpoints:127.0.0.1",
      "-o", "logger.enable:NO"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  std::string text;
  {
    QuietStreams quiet;
    RTC::Manager* manager = RTC::Manager::init(static_cast<int>(arguments.size()), argv.data());
    manager->setModuleInitProc(moduleInit);
    manager->activateManager();
    const std::vector<RTC::RtcBase*> components = manager->getComponents();
    if (!components.empty()) {
      RTC::RtcBase& component = *components.front();
      const std::string notes = helpNotes != nullptr ? "\n" + std::string(helpNotes) : "";
      text = help ? programUsage(program) + notes + "\n" + describeComponent(component)
                  : program + " " + component.getProperties().getProperty("version") + "\n";
    }
  }
  writeText(text);  // flushed
  // This manager registered nothing, listened on loopback only and wrote no file, so there
  // is nothing to undo; and the middleware's shutdown of a manager that has only just
  // started aborts now and then. The process ends here instead.
  std::_Exit(0);
}

// The CORBA layer's messages while the manager starts: shown as they were when it started,
// else the reason of the one line that says why not.
std::vector<std::string> g_startMessages;
void keepStartMessage(const char* message) { g_startMessages.push_back(message); }

// The started manager, or nullptr when the middleware could not start (an endpoint that
// cannot be made, an option the CORBA layer does not know): then one line says why. Some
// runtimes throw then, others go on without an ORB and would hang or abort later.
RTC::Manager* startManager(const std::string& program, int argc, char** argv) {
  g_startMessages.clear();
  omniORB::setLogFunction(keepStartMessage);
  RTC::Manager* manager = nullptr;
  std::string thrown;
  try {
    manager = RTC::Manager::init(argc, argv);
  } catch (const CORBA::Exception& error) {
    thrown = error._name();
  }
  omniORB::setLogFunction(nullptr);
  if (manager != nullptr && !CORBA::is_nil(manager->getPOA())) {
    for (const std::string& message : g_startMessages) writeText(message, Stream::Err);
    return manager;
  }
  const std::string reason = startFailureReason(g_startMessages);
  writeLine(program + ": the middleware cannot start: " +
                (reason.empty() ? (thrown.empty() ? "no ORB" : thrown) : reason) +
                " (see corba.endpoints, corba.args and the -ORB options)",
            Stream::Err);
  return nullptr;
}

// Why an execution rate of the configuration cannot be taken ("exec_cxt.periodic.rate
// \"1e-300\" is below ..."), or empty. Rates of one component type count too.
std::string refusedRate(coil::Properties& config) {
  const std::string key = "exec_cxt.periodic.rate", typeKey = "." + key;
  for (const std::string& name : config.propertyNames()) {
    const bool ofOneType = name.size() > typeKey.size() &&
                           name.compare(name.size() - typeKey.size(), typeKey.size(), typeKey) == 0;
    if (name != key && !ofOneType) continue;
    const std::string value = config.getProperty(name);
    const std::string why = rateRefusal(value);
    if (!why.empty()) return name + " \"" + value + "\" " + why;
  }
  return "";
}

}  // namespace

int runComponentProgram(int argc, char** argv, void (*moduleInit)(RTC::Manager*),
                        const char* helpNotes) {
  const std::string program = baseName(argc > 0 ? argv[0] : nullptr);
  const ProgramOptions options =
      parseProgramOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (options.action == ProgramOptions::kRefused) {
    writeText(program + ": " + options.error + "\n" + programUsage(program), Stream::Err);
    return 2;
  }
  if (options.action != ProgramOptions::kRun) {
    return describeProgram(program, options.action == ProgramOptions::kHelp, moduleInit, helpNotes);
  }
  RTC::Manager* manager = startManager(program, argc, argv);
  if (manager == nullptr) return 1;
  const std::string badRate = refusedRate(manager->getConfig());
  if (!badRate.empty()) {
    writeLine(program + ": " + badRate, Stream::Err);
    manager->terminate();
    manager->runManager(false);
    return 1;
  }
  applyCallDeadline(*manager);
  setConsoleCopy(copyConsoleToLog);
  manager->setModuleInitProc(moduleInit);
  manager->activateManager();
  manager->runManager(false);
  setConsoleCopy(nullptr);
  return 0;
}

void createComponentOrAbort(RTC::Manager* manager, const char* typeName) {
  RTC::RtcBase* component = manager->createComponent(typeName);
  if (component == nullptr) {
    QuietStreams::restore();
    writeLine("Component create failed.", Stream::Err);
    std::abort();
  }
  publishLogFile(*manager, *component);
}

}  // namespace common
