#include <rtm/Manager.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <omniORB4/Naming.hh>

#include <coil/stringutil.h>
#include <rtm/PeriodicExecutionContext.h>
#include <rtm/RTObject.h>

#include "ListenAddresses.h"
#include "Log.h"

namespace RTC {
namespace {
// Naming calls to a dead naming service give up after this long.
const CORBA::ULong kNamingTimeoutMs = 3000;
// A component bound under a name that does not answer within this long has gone (or is
// frozen), so the name may be taken over.
const CORBA::ULong kLivenessTimeoutMs = 1000;

// Keys and values alternate, so entries are added in pairs. init applies them before the
// configuration file and the -o options, which therefore override them.
const char* kDefaultConfig[] = {
    "corba.nameservers",
    "localhost",
    "naming.enable",
    "YES",
    "naming.formats",
    "%h.host_cxt/%n.rtc",
    "naming.update.enable",
    "YES",
    "naming.update.interval",
    "10.0",
    "exec_cxt.periodic.type",
    "PeriodicExecutionContext",
    "exec_cxt.periodic.rate",
    "1000",
    "logger.enable",
    "NO",
    "logger.file_name",
    "rtc%p.log",
    "logger.log_level",
    "INFO",
    "manager.name",
    "manager",
    "manager.shutdown_on_nortcs",
    "YES",
    "",
};

// Manager keys every component inherits over its profile.
const char* const kInheritedKeys[] = {
    "exec_cxt.periodic.type", "exec_cxt.periodic.rate", "naming.enable",
    "naming.formats",         "logger.enable",          "logger.log_level",
};

// The one manager of the process, destroyed with the program's static objects. Its
// destructor ends every thread of its own (the signal thread, the runner, the ORB's)
// while the slot still finds it, so that nothing can reach it once it is freed.
struct ManagerSlot {
  // Held through the whole of init, so two threads asking for the manager at the same time cannot
  // build two.
  std::mutex mutex;
  Manager* manager = 0;
  bool destroyed = false;

  ~ManagerSlot() {
    // The pointer is copied out and deleted without the lock, because the threads that the
    // destructor joins may still call instance(), which takes this mutex; holding it here would
    // deadlock. The slot is marked destroyed only afterwards.
    Manager* ending = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ending = manager;
    }
    delete ending;
    std::lock_guard<std::mutex> lock(mutex);
    manager = 0;
    destroyed = true;
  }
};
ManagerSlot g_slot;

// Any CORBA exception counts as no answer, a timeout included, so a component that is alive but
// slower than the limit is treated as gone.
bool answers(CORBA::Object_ptr object) {
  try {
    omniORB::setClientCallTimeout(object, kLivenessTimeoutMs);
    return !object->_non_existent();
  } catch (const CORBA::Exception&) {
    return false;
  }
}

std::string hostName() {
  // One byte less than the buffer is passed, so a truncated name still ends in a zero byte.
  char name[256] = {0};
  if (gethostname(name, sizeof(name) - 1) != 0) {
    return "localhost";
  }
  return name;
}

bool yes(const std::string& value) { return coil::toBool(value, "YES", "NO", false); }

// "host:port" (or "host") into an omniORB endpoint; a host alone takes a free port.
std::string endpointOption(const std::string& endpoint) {
  // "localhost:2810" becomes "giop:tcp:localhost:2810" and "localhost" becomes
  // "giop:tcp:localhost:". A value that already starts with "giop:" is passed through unchanged.
  std::string address = coil::trim(endpoint);
  if (address.compare(0, 5, "giop:") == 0) {
    return address;
  }
  if (address.find(':') == std::string::npos) {
    address += ":";
  }
  return "giop:tcp:" + address;
}

// Returns false only when the file cannot be opened. The keys read are merged into config, so
// entries the file does not mention keep their values.
bool loadFile(coil::Properties& config, const std::string& path) {
  std::ifstream in(path.c_str());
  if (!in) {
    return false;
  }
  config.load(in);
  return true;
}

// Expands the % keys of a naming format from the component's own properties, which must be set
// before the call. On host "pc1" with instance "Cam0", "%h.host_cxt/%n.rtc" gives
// "pc1.host_cxt/Cam0.rtc". An unknown key is kept with its percent sign, so "%x" stays "%x".
std::string formatName(const std::string& format, RTObject_impl* comp,
                       const coil::Properties& config) {
  coil::Properties& props = comp->getProperties();
  std::string result;
  for (std::string::size_type i = 0; i < format.size(); ++i) {
    // A percent sign at the very end has no key after it and is copied as it is.
    if (format[i] != '%' || i + 1 >= format.size()) {
      result += format[i];
      continue;
    }
    char key = format[++i];
    switch (key) {
      case 'n':
        result += props.getProperty("instance_name");
        break;
      case 't':
        result += props.getProperty("type_name");
        break;
      case 'm':
        result += props.getProperty("type_name");
        break;
      case 'v':
        result += props.getProperty("version");
        break;
      case 'V':
        result += props.getProperty("vendor");
        break;
      case 'c':
        result += props.getProperty("category");
        break;
      case 'i':
        result += props.getProperty("implementation_id");
        break;
      case 'h':
        result += hostName();
        break;
      case 'M':
        result += config.getProperty("manager.name");
        break;
      case 'p':
        result += coil::otos(getpid());
        break;
      case '%':
        result += '%';
        break;
      default:
        result += '%';
        result += key;
        break;
    }
  }
  return result;
}

// "a.kind/b.kind" into a naming-service name; the last dot of each part starts its kind.
CosNaming::Name toName(const std::string& path) {
  coil::vstring parts = coil::split(path, "/", true);
  CosNaming::Name name;
  name.length(static_cast<CORBA::ULong>(parts.size()));
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string::size_type dot = parts[i].rfind('.');
    std::string id = dot == std::string::npos ? parts[i] : parts[i].substr(0, dot);
    std::string kind = dot == std::string::npos ? std::string() : parts[i].substr(dot + 1);
    name[static_cast<CORBA::ULong>(i)].id = id.c_str();
    name[static_cast<CORBA::ULong>(i)].kind = kind.c_str();
  }
  return name;
}

// Signals are taken by one thread of their own; every other thread, the ORB's included,
// inherits the blocked mask.
void blockSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, 0);
  signal(SIGPIPE, SIG_IGN);
}

// What a program's command line tells the manager; the ORB's options are handed on.
struct CommandLine {
  std::string configFile;
  std::vector<std::pair<std::string, std::string>> overrides;
  std::vector<std::string> orbArgs;
};

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-f" && i + 1 < argc) {
      line.configFile = argv[++i];
    } else if (arg == "-o" && i + 1 < argc) {
      std::string option = argv[++i];
      std::string::size_type sep = option.find_first_of(":=");
      if (sep == std::string::npos) {
        continue;
      }
      line.overrides.push_back(
          std::make_pair(coil::trim(option.substr(0, sep)), coil::trim(option.substr(sep + 1))));
    } else if (arg.compare(0, 4, "-ORB") == 0) {
      line.orbArgs.push_back(arg);
      if (i + 1 < argc) {
        line.orbArgs.push_back(argv[++i]);
      }
    } else if ((arg == "-p" || arg == "-l") && i + 1 < argc) {
      ++i;
    }
  }
  return line;
}

// The file given (or rtc.conf) over the defaults, then the -o overrides.
void loadConfiguration(coil::Properties& config, const CommandLine& line) {
  if (!line.configFile.empty()) {
    if (!loadFile(config, line.configFile)) {
      rtm::logError("cannot read the configuration file " + line.configFile);
    }
  } else {
    loadFile(config, "rtc.conf");
  }
  for (size_t i = 0; i < line.overrides.size(); ++i) {
    config.setProperty(line.overrides[i].first, line.overrides[i].second);
  }
}

void startLog(const coil::Properties& config) {
  if (yes(config.getProperty("logger.enable"))) {
    std::string file =
        coil::replaceString(config.getProperty("logger.file_name"), "%p", coil::otos(getpid()));
    rtm::configureLog(file, rtm::parseLogLevel(config.getProperty("logger.log_level")));
  }
}

// ORB options: endpoints, a message size that fits camera image sets, user arguments.
std::vector<std::string> orbOptions(const coil::Properties& config, const char* program,
                                    const std::vector<std::string>& orbArgs) {
  std::vector<std::string> options;
  options.push_back(program);
  std::string endpoints = config.getProperty("corba.endpoints");
  if (endpoints.empty()) {
    endpoints = config.getProperty("corba.endpoint");
  }
  coil::vstring endpointList = coil::split(coil::replaceString(endpoints, ";", ","), ",", true);
  for (size_t i = 0; i < endpointList.size(); ++i) {
    options.push_back("-ORBendPoint");
    options.push_back(endpointOption(endpointList[i]));
  }
  options.push_back("-ORBgiopMaxMsgSize");
  options.push_back("268435456");
  coil::vstring extra = coil::split(config.getProperty("corba.args"), " ", true);
  options.insert(options.end(), extra.begin(), extra.end());
  options.insert(options.end(), orbArgs.begin(), orbArgs.end());
  return options;
}

// The naming services to register with, host:port (2809 when no port is given); none when
// naming is off.
std::vector<std::string> nameServerAddresses(const coil::Properties& config) {
  std::vector<std::string> addresses;
  if (yes(config.getProperty("naming.enable"))) {
    coil::vstring servers = coil::split(config.getProperty("corba.nameservers"), ",", true);
    for (size_t i = 0; i < servers.size(); ++i) {
      std::string server = servers[i];
      if (server.find(':') == std::string::npos) {
        server += ":2809";
      }
      addresses.push_back(server);
    }
  }
  return addresses;
}

// "Type?key=value&..." or "RTC:vendor:category:Type:version?...": the type and the
// properties asked for.
void parseComponentArgs(const std::string& args, std::string& type, coil::Properties& requested) {
  std::string::size_type query = args.find('?');
  type = coil::trim(args.substr(0, query));
  if (type.compare(0, 4, "RTC:") == 0) {
    coil::vstring fields = coil::split(type, ":");
    type = fields.size() > 3 ? fields[3] : std::string();
  }
  if (query != std::string::npos) {
    coil::vstring pairs = coil::split(args.substr(query + 1), "&", true);
    for (size_t i = 0; i < pairs.size(); ++i) {
      std::string::size_type eq = pairs[i].find('=');
      if (eq != std::string::npos) {
        requested.setProperty(pairs[i].substr(0, eq), pairs[i].substr(eq + 1));
      }
    }
  }
}

// The component's names in the naming services, one per format, comma separated.
std::string namingNames(const coil::Properties& props, RTObject_impl* comp,
                        const coil::Properties& config) {
  coil::vstring formats = coil::split(props.getProperty("naming.formats"), ",", true);
  std::string names;
  for (size_t i = 0; i < formats.size(); ++i) {
    names += (names.empty() ? "" : ",") + formatName(formats[i], comp, config);
  }
  return names;
}
}  // namespace

struct Manager::Impl {
  struct Factory {
    coil::Properties profile;
    RtcNewFunc create;
    RtcDeleteFunc destroy;
  };
  // Carries its own copy of the destroy function, so that deleting the object needs no lookup of
  // its factory.
  struct Component {
    RTObject_impl* object;
    RtcDeleteFunc destroy;
    std::string typeName;
  };

  coil::Properties config;
  CORBA::ORB_var orb;
  PortableServer::POA_var poa;
  PortableServer::POAManager_var poaManager;
  ModuleInitProc initProc = 0;
  std::vector<Factory> factories;

  std::mutex mutex;
  std::condition_variable wake;
  std::vector<Component> components;  // alive
  std::vector<Component> finished;    // exited; deleted once the ORB has stopped
  std::deque<RTObject_impl*> exited;  // waiting for the manager's thread
  bool shutdownRequested = false;
  bool loopEntered = false;
  bool stopped = false;
  std::thread runner;
  std::thread signalThread;
  // Atomic because the signal thread reads it without taking the mutex.
  std::atomic<bool> signalThreadStopping{false};

  std::mutex namingMutex;
  std::vector<std::string> nameServers;
  // Runs parallel to nameServers: the same index means the same server, so both must grow
  // together.
  std::vector<bool> nameServerDown;
  // "instance|server|name" of the names found bound to another live component, so that
  // each is reported once.
  std::map<std::string, bool> namesTakenByOthers;

  // Only asks for the end and returns at once; the teardown happens in loop. The flag is set under
  // the mutex so that the waiting loop cannot miss the wake-up. Calling it again does no harm.
  void requestShutdown() {
    std::lock_guard<std::mutex> lock(mutex);
    shutdownRequested = true;
    wake.notify_all();
  }

  // SIGINT and SIGTERM, blocked in every thread, are taken here.
  void takeSignals() {
    sigset_t waitFor;
    sigemptyset(&waitFor);
    sigaddset(&waitFor, SIGINT);
    sigaddset(&waitFor, SIGTERM);
    for (;;) {
      int received = 0;
      if (sigwait(&waitFor, &received) != 0) {
        continue;
      }
      // finish wakes this thread with a SIGTERM of its own, so the flag tells that signal from one
      // sent to the program.
      if (signalThreadStopping) {
        return;
      }
      requestShutdown();
    }
  }

  // Ends every thread that could reach the manager: the signal thread first (signals that
  // come later stay blocked and pending), then the components, the ORB and the runner.
  void finish() {
    if (signalThread.joinable()) {
      // Set before the signal is sent, so the thread finds it when sigwait returns; the other way
      // round it could take the signal for a request and wait again, and the join would not end.
      signalThreadStopping = true;
      pthread_kill(signalThread.native_handle(), SIGTERM);
      signalThread.join();
    }
    requestShutdown();
    bool entered;
    {
      std::lock_guard<std::mutex> lock(mutex);
      entered = loopEntered;
    }
    if (runner.joinable()) {
      // A thread cannot join itself. When the runner itself gets here it is detached instead,
      // since destroying a std::thread that is still joinable terminates the program.
      if (runner.get_id() != std::this_thread::get_id()) {
        runner.join();
      } else {
        runner.detach();
      }
    } else if (!entered && !CORBA::is_nil(orb)) {
      // No loop has run although an ORB exists, for example when a program calls init but not
      // runManager. As shutdown is already requested, loop skips its waiting part and does only
      // the teardown.
      loop();
    }
  }

  void startOrb(const std::vector<std::string>& options) {
    std::vector<char*> orbArgv;
    for (size_t i = 0; i < options.size(); ++i) {
      orbArgv.push_back(const_cast<char*>(options[i].c_str()));
    }
    orbArgv.push_back(0);
    int orbArgc = static_cast<int>(options.size());
    orb = CORBA::ORB_init(orbArgc, orbArgv.data());
    CORBA::Object_var rootPoa = orb->resolve_initial_references("RootPOA");
    poa = PortableServer::POA::_narrow(rootPoa);
    poaManager = poa->the_POAManager();
  }

  // The instance name asked for, or the first free one of the type; empty (and said why)
  // when the type has its max_instance instances already.
  std::string instanceNameFor(const Factory& factory, const std::string& typeName,
                              const coil::Properties& requested) {
    std::vector<std::string> taken;
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (size_t i = 0; i < components.size(); ++i) {
        if (components[i].typeName == typeName) {
          taken.push_back(components[i].object->getInstanceName());
        }
      }
    }
    long maxInstance = 0;
    coil::stringTo(maxInstance, factory.profile.getProperty("max_instance").c_str());
    if (maxInstance > 0 && static_cast<long>(taken.size()) >= maxInstance) {
      rtm::logError("component type " + typeName + " has its maximum number of instances");
      return std::string();
    }
    std::string instanceName = requested.getProperty("instance_name");
    for (int number = 0; instanceName.empty(); ++number) {
      std::string candidate = typeName + coil::otos(number);
      if (std::find(taken.begin(), taken.end(), candidate) == taken.end()) {
        instanceName = candidate;
      }
    }
    return instanceName;
  }

  // Over the factory's profile in props: the manager's keys every component inherits, the
  // properties asked for, then the file and section of its type and of its instance.
  void addComponentProperties(coil::Properties& props, const coil::Properties& requested,
                              const std::string& typeName, const std::string& instanceName) {
    for (size_t i = 0; i < sizeof(kInheritedKeys) / sizeof(kInheritedKeys[0]); ++i) {
      const std::string& value = config.getProperty(kInheritedKeys[i]);
      if (!value.empty()) {
        props.setProperty(kInheritedKeys[i], value);
      }
    }
    props << requested;
    props.setProperty("instance_name", instanceName);
    std::string category = props.getProperty("category");
    const std::string scopes[] = {category + "." + typeName, category + "." + instanceName};
    for (size_t i = 0; i < 2; ++i) {
      const std::string& file = config.getProperty(scopes[i] + ".config_file");
      if (!file.empty() && !loadFile(props, file)) {
        rtm::logError("cannot read the configuration file " + file + " of " + instanceName);
      }
      coil::Properties* scoped = config.findNode(scopes[i]);
      if (scoped != 0) {
        coil::Properties copy(*scoped);
        delete copy.removeNode("config_file");
        props << copy;
      }
    }
  }

  // The component initialised and kept among the alive ones; false (and the component
  // destroyed) when it fails to initialise.
  bool initializeAndKeep(RTObject_impl* comp, const Factory& factory, const std::string& typeName,
                         const std::string& instanceName) {
    if (comp->initialize() != RTC_OK) {
      rtm::logError("component " + instanceName + " failed to initialize");
      comp->shutdownComponent();
      comp->deactivateComponentObject();
      factory.destroy(comp);
      return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    Component entry;
    entry.object = comp;
    entry.destroy = factory.destroy;
    entry.typeName = typeName;
    components.push_back(entry);
    return true;
  }

  // Matches either the type name or the implementation id and returns the first hit, or null. The
  // pointer leads into the vector, so it holds only until the next factory is added.
  Factory* findFactory(const std::string& type_name) {
    for (size_t i = 0; i < factories.size(); ++i) {
      if (factories[i].profile.getProperty("type_name") == type_name ||
          factories[i].profile.getProperty("implementation_id") == type_name) {
        return &factories[i];
      }
    }
    return 0;
  }

  // For the server "localhost:2809" the address is "corbaloc::localhost:2809/NameService". The
  // timeout is set before _narrow because narrowing may already call the server. The caller owns
  // the returned reference and keeps it in a _var.
  CosNaming::NamingContext_ptr rootContext(size_t server) {
    std::string address = nameServers[server];
    CORBA::Object_var obj =
        orb->string_to_object(("corbaloc::" + address + "/NameService").c_str());
    omniORB::setClientCallTimeout(obj, kNamingTimeoutMs);
    return CosNaming::NamingContext::_narrow(obj);
  }

  // Logs only a change of state, so a server that stays down is reported once and not at each
  // recheck. Servers start as up, which keeps a first success silent. The caller holds
  // namingMutex.
  void reportServer(size_t server, bool down, const std::string& what) {
    if (!down && nameServerDown[server]) {
      rtm::logInfo("naming service " + nameServers[server] + " is back");
    }
    if (down && !nameServerDown[server]) {
      rtm::logError("naming service " + nameServers[server] + " cannot be reached (" + what + ")");
    }
    nameServerDown[server] = down;
  }

  // Creates the parent contexts one prefix at a time, then binds the object under the full name.
  // For "a/b/c" it creates "a" and "a/b" and binds "c" in the latter.
  static void bindPath(CosNaming::NamingContext_ptr root, const CosNaming::Name& name,
                       CORBA::Object_ptr obj) {
    CosNaming::Name context;
    for (CORBA::ULong i = 0; i + 1 < name.length(); ++i) {
      context.length(i + 1);
      context[i] = name[i];
      try {
        // A context that is already there is the normal case, as components of one host share it,
        // so AlreadyBound is ignored.
        CosNaming::NamingContext_var created = root->bind_new_context(context);
      } catch (const CosNaming::NamingContext::AlreadyBound&) {}
    }
    // rebind replaces the stale entry of a component that has gone, where bind would fail with
    // AlreadyBound.
    root->rebind(name, obj);
  }

  // Binds the component's names where they are missing or refer to an object that no
  // longer answers; each binding made is announced. A name bound to another live
  // component stays with it (reported once) and is taken over once that one has gone.
  void bindComponent(RTObject_impl* comp) {
    std::vector<std::string> names = comp->getNamingNames();
    if (names.empty()) {
      return;
    }
    RTObject_var ref = comp->getObjRef();
    std::lock_guard<std::mutex> lock(namingMutex);
    for (size_t s = 0; s < nameServers.size(); ++s) {
      // A restarted naming service fails the first call on the old connection.
      for (int attempt = 0; attempt < 2; ++attempt) {
        try {
          // A second attempt starts over with the first name. Names bound by the first attempt
          // then resolve to this component and are passed over, so they are not announced twice.
          bindNames(s, comp->getInstanceName(), names, ref);
          reportServer(s, false, "");
          break;
        } catch (const CORBA::Exception& e) {
          // The first failure stays silent; only the second marks the server as down. The loop
          // then goes on to the next server.
          if (attempt == 1) {
            reportServer(s, true, e._name());
          }
        }
      }
    }
  }

  void bindNames(size_t server, const std::string& instance, const std::vector<std::string>& names,
                 RTObject_ptr ref) {
    // The caller holds namingMutex. CORBA exceptions other than NotFound leave this method, which
    // is what makes bindComponent retry.
    CosNaming::NamingContext_var root = rootContext(server);
    if (CORBA::is_nil(root)) {
      // A root that is not a naming context is turned into an exception, so that it takes the same
      // retry and report path as a dead server.
      throw CORBA::OBJECT_NOT_EXIST();
    }
    for (size_t n = 0; n < names.size(); ++n) {
      CosNaming::Name name = toName(names[n]);
      const std::string key = instance + "|" + nameServers[server] + "|" + names[n];
      try {
        CORBA::Object_var bound = root->resolve(name);
        // Already bound to this component, which is the usual result of a periodic recheck.
        if (!CORBA::is_nil(bound) && bound->_is_equivalent(ref)) {
          continue;
        }
        if (!CORBA::is_nil(bound) && answers(bound)) {
          // operator[] creates a missing entry as false, so the first encounter is logged and
          // later ones are not.
          if (!namesTakenByOthers[key]) {
            rtm::logNotice("the name " + names[n] + " in the naming service " +
                           nameServers[server] + " belongs to another live component: " + instance +
                           " is not registered under it until that one has gone");
          }
          namesTakenByOthers[key] = true;
          continue;
        }
      } catch (const CosNaming::NamingContext::NotFound&) {}
      // Reached when the name is missing, bound to nil, or bound to an object that did not answer.
      bindPath(root, name, ref);
      // Forgetting the conflict lets a later one over the same name be reported again.
      namesTakenByOthers.erase(key);
      rtm::logNotice(instance + " registered as " + names[n] + " in the naming service " +
                     nameServers[server]);
    }
  }

  // Unbinds only the names that still refer to this component: another copy may hold them.
  void unbindComponent(RTObject_impl* comp) {
    // A missing name is passed over and the next one tried, while any other CORBA exception ends
    // the work on that server only. There is no second attempt here, unlike in bindComponent.
    std::vector<std::string> names = comp->getNamingNames();
    RTObject_var ref = comp->getObjRef();
    std::lock_guard<std::mutex> lock(namingMutex);
    for (size_t s = 0; s < nameServers.size(); ++s) {
      try {
        CosNaming::NamingContext_var root = rootContext(s);
        if (CORBA::is_nil(root)) {
          continue;
        }
        for (size_t n = 0; n < names.size(); ++n) {
          try {
            CosNaming::Name name = toName(names[n]);
            CORBA::Object_var bound = root->resolve(name);
            if (!CORBA::is_nil(bound) && bound->_is_equivalent(ref)) {
              root->unbind(name);
            }
          } catch (const CosNaming::NamingContext::NotFound&) {}
        }
      } catch (const CORBA::Exception& e) {
        reportServer(s, true, e._name());
      }
    }
  }

  // Expects the lock held and returns with it held. It is released around shutdownComponent so
  // that other threads can meanwhile use the component lists and queue further exits, which the
  // loop condition then picks up.
  void serveExits(std::unique_lock<std::mutex>& lock) {
    while (!exited.empty()) {
      RTObject_impl* comp = exited.front();
      exited.pop_front();
      lock.unlock();
      comp->shutdownComponent();
      lock.lock();
      // notifyFinalized has already moved the component out of the list, so an empty list means
      // that the last one has exited.
      if (components.empty() && yes(config.getProperty("manager.shutdown_on_nortcs"))) {
        shutdownRequested = true;
      }
    }
  }

  void recheckNames() {
    // The list is copied so that the mutex is free during the naming calls. The pointers stay
    // valid because listed components are destroyed only at the end of loop, which runs in this
    // same thread.
    std::vector<RTObject_impl*> alive;
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (size_t i = 0; i < components.size(); ++i) {
        alive.push_back(components[i].object);
      }
    }
    for (size_t i = 0; i < alive.size(); ++i) {
      // An exiting component is left out, or the recheck could bring back names that its exit
      // removes.
      if (!alive[i]->isExiting()) {
        bindComponent(alive[i]);
      }
    }
  }

  // Serves exits and rechecks names until shutdown is requested, then takes down the components
  // and the ORB. It is meant to run once per manager, since the ORB cannot be used after it.
  void loop() {
    double interval = 10.0;
    coil::stringTo(interval, config.getProperty("naming.update.interval").c_str());
    // Written as a negation so that NaN is rejected along with zero and negative values: an
    // interval of "0" becomes 10 seconds.
    if (!(interval > 0.0)) {
      interval = 10.0;
    }
    bool recheck = yes(config.getProperty("naming.update.enable")) && !nameServers.empty();
    std::chrono::steady_clock::duration period =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(interval));
    std::chrono::steady_clock::time_point nextCheck = std::chrono::steady_clock::now() + period;

    std::unique_lock<std::mutex> lock(mutex);
    // Tells finish that this call also does the teardown, so that it is not run a second time.
    loopEntered = true;
    while (!shutdownRequested) {
      wake.wait_until(lock, nextCheck, [this] { return shutdownRequested || !exited.empty(); });
      serveExits(lock);
      if (recheck && !shutdownRequested && std::chrono::steady_clock::now() >= nextCheck) {
        lock.unlock();
        recheckNames();
        lock.lock();
        // Counted from the end of the recheck, so that slow servers do not make one recheck follow
        // directly on another.
        nextCheck = std::chrono::steady_clock::now() + period;
      }
    }
    std::vector<Component> remaining;
    // Emptying the list under the lock keeps each component from being recorded twice: a
    // notifyFinalized that arrives during the shutdown below no longer finds the component there
    // and does not add it to finished. A double entry would be destroyed twice.
    remaining.swap(components);
    exited.clear();
    lock.unlock();

    for (size_t i = 0; i < remaining.size(); ++i) {
      remaining[i].object->shutdownComponent();
    }
    lock.lock();
    finished.insert(finished.end(), remaining.begin(), remaining.end());
    std::vector<Component> all;
    // Components that exited earlier and those just shut down now go through the remaining steps
    // together.
    all.swap(finished);
    lock.unlock();

    for (size_t i = 0; i < all.size(); ++i) {
      all[i].object->deactivateComponentObject();
    }
    try {
      // The argument true waits until the requests in progress have completed. Only after that may
      // the objects be deleted, because a running request could still be inside one of them.
      orb->shutdown(true);
    } catch (const CORBA::Exception& e) {
      rtm::logError(std::string("ORB shutdown: ") + e._name());
    }
    for (size_t i = 0; i < all.size(); ++i) {
      // Each object goes back to the destroy function registered along with its create function.
      all[i].destroy(all[i].object);
    }
    try {
      orb->destroy();
    } catch (const CORBA::Exception&) {}
    lock.lock();
    stopped = true;
    wake.notify_all();
  }
};

Manager::Manager() : m_impl(new Impl()) {}

// The threads must end before the members they use are destroyed.
Manager::~Manager() { m_impl->finish(); }

Manager* Manager::init(int argc, char** argv) {
  std::lock_guard<std::mutex> guard(g_slot.mutex);
  if (g_slot.manager != 0) {
    return g_slot.manager;
  }
  blockSignals();

  g_slot.manager = new Manager();
  Impl& impl = *g_slot.manager->m_impl;
  impl.config.setDefaults(kDefaultConfig);
  const CommandLine line = parseCommandLine(argc, argv);
  loadConfiguration(impl.config, line);
  startLog(impl.config);
  impl.startOrb(orbOptions(impl.config, argc > 0 ? argv[0] : "rtm", line.orbArgs));
  impl.nameServers = nameServerAddresses(impl.config);
  impl.nameServerDown.assign(impl.nameServers.size(), false);

  impl.signalThread = std::thread([&impl] { impl.takeSignals(); });
  return g_slot.manager;
}

Manager& Manager::instance() {
  {
    // The lock ends with this block because init below takes the same mutex, which is not
    // recursive. If another thread creates the manager in between, init returns that one.
    std::lock_guard<std::mutex> guard(g_slot.mutex);
    if (g_slot.manager != 0) {
      return *g_slot.manager;
    }
    if (g_slot.destroyed) {
      rtm::logError("the manager was used after the program ended it");
      std::abort();
    }
  }
  // A program that never called init gets a manager with the default configuration.
  char name[] = "rtm";
  char* argv[] = {name, 0};
  return *init(1, argv);
}

void Manager::setModuleInitProc(ModuleInitProc proc) { m_impl->initProc = proc; }

// Requests are let in first, then the init procedure runs, and components are preactivated last
// because they are looked up by the instance names that the procedure may have created. A
// preactivation that fails is logged and does not change the result.
bool Manager::activateManager() {
  try {
    m_impl->poaManager->activate();
  } catch (const CORBA::Exception& e) {
    rtm::logError(std::string("cannot activate the POA manager: ") + e._name());
    return false;
  }
  rtm::logNotice(rtm::describeListening(rtm::listeningAddresses(), rtm::interfaceAddresses()));
  if (m_impl->initProc != 0) {
    m_impl->initProc(this);
  }

  coil::vstring preactivated =
      coil::split(m_impl->config.getProperty("manager.components.preactivation"), ",", true);
  for (size_t i = 0; i < preactivated.size(); ++i) {
    RTObject_impl* comp = getComponent(preactivated[i].c_str());
    if (comp == 0 || comp->ownedContext() == 0) {
      rtm::logError("preactivation: no component " + preactivated[i]);
      continue;
    }
    comp->ownedContext()->requestActivation();
  }
  return true;
}

// With no_block the loop gets a thread of its own, and a repeated call does not start a second
// one. Otherwise the call returns only after the components and the ORB have been taken down, and
// then closes the log.
void Manager::runManager(bool no_block) {
  if (no_block) {
    if (!m_impl->runner.joinable()) {
      m_impl->runner = std::thread([this] { m_impl->loop(); });
    }
    return;
  }
  m_impl->loop();
  rtm::closeLog();
}

// Returns without waiting for the teardown; with a runner thread, join waits for it.
void Manager::terminate() { m_impl->requestShutdown(); }

void Manager::shutdown() { terminate(); }

// Does nothing without a runner, or when the runner itself calls it, since it cannot wait for its
// own end.
void Manager::join() {
  if (m_impl->runner.joinable() && m_impl->runner.get_id() != std::this_thread::get_id()) {
    m_impl->runner.join();
  }
}

// Refuses a missing function, an empty type name, and a type name that an existing factory already
// uses as its type name or implementation id. The profile is copied, so the caller's may go away.
bool Manager::registerFactory(coil::Properties& profile, RtcNewFunc new_func,
                              RtcDeleteFunc delete_func) {
  if (new_func == 0 || delete_func == 0) {
    return false;
  }
  std::string type = profile.getProperty("type_name");
  if (type.empty() || m_impl->findFactory(type) != 0) {
    return false;
  }
  Impl::Factory factory;
  factory.profile = profile;
  factory.create = new_func;
  factory.destroy = delete_func;
  m_impl->factories.push_back(factory);
  return true;
}

std::vector<std::string> Manager::getModulesFactories() {
  std::vector<std::string> names;
  for (size_t i = 0; i < m_impl->factories.size(); ++i) {
    names.push_back(m_impl->factories[i].profile.getProperty("implementation_id"));
  }
  return names;
}

RTObject_impl* Manager::createComponent(const char* comp_args) {
  if (comp_args == 0) {
    return 0;
  }
  std::string type;
  coil::Properties requested;
  parseComponentArgs(comp_args, type, requested);
  Impl::Factory* factory = m_impl->findFactory(type);
  if (factory == 0) {
    rtm::logError("no factory for the component type \"" + type + "\"");
    return 0;
  }
  const std::string typeName = factory->profile.getProperty("type_name");
  const std::string instanceName = m_impl->instanceNameFor(*factory, typeName, requested);
  if (instanceName.empty()) {
    return 0;
  }

  RTObject_impl* comp = factory->create(this);
  if (comp == 0) {
    return 0;
  }
  coil::Properties props(factory->profile);
  m_impl->addComponentProperties(props, requested, typeName, instanceName);
  comp->setProperties(props);
  const std::string names = namingNames(props, comp, m_impl->config);
  comp->getProperties().setProperty("naming.names",
                                    yes(props.getProperty("naming.enable", "YES")) ? names : "");

  if (!m_impl->initializeAndKeep(comp, *factory, typeName, instanceName)) {
    return 0;
  }
  registerComponent(comp);
  rtm::logInfo("component " + instanceName + " created");
  return comp;
}

// Only asks the component to exit. The memory is released at the end of loop, after the ORB has
// stopped.
void Manager::deleteComponent(RTObject_impl* comp) {
  if (comp != 0) {
    comp->exit();
  }
}

// An unknown name gives a null component, which the other overload ignores.
void Manager::deleteComponent(const char* instance_name) {
  deleteComponent(getComponent(instance_name));
}

// Searches live components only. The pointer remains owned by the manager and must not be deleted
// by the caller.
RTObject_impl* Manager::getComponent(const char* instance_name) {
  if (instance_name == 0) {
    return 0;
  }
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  for (size_t i = 0; i < m_impl->components.size(); ++i) {
    if (std::string(m_impl->components[i].object->getInstanceName()) == instance_name) {
      return m_impl->components[i].object;
    }
  }
  return 0;
}

// Returns a copy of the list, so the caller can walk through it while components come and go.
std::vector<RTObject_impl*> Manager::getComponents() {
  std::vector<RTObject_impl*> result;
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  for (size_t i = 0; i < m_impl->components.size(); ++i) {
    result.push_back(m_impl->components[i].object);
  }
  return result;
}

// True means that there was a component to handle, not that its names were bound: naming may be
// off, and server failures are only logged.
bool Manager::registerComponent(RTObject_impl* comp) {
  if (comp == 0) {
    return false;
  }
  if (comp->getNamingNames().empty()) {
    rtm::logNotice(std::string(comp->getInstanceName()) +
                   " is not registered in a naming service (naming.enable is NO)");
    return true;
  }
  if (m_impl->nameServers.empty()) {
    rtm::logNotice(std::string(comp->getInstanceName()) +
                   " is not registered: corba.nameservers names no naming service");
    return true;
  }
  m_impl->bindComponent(comp);
  return true;
}

// A component that stays listed and is not exiting gets its names back at the next recheck, if
// rechecking is enabled.
bool Manager::unregisterComponent(RTObject_impl* comp) {
  if (comp == 0) {
    return false;
  }
  m_impl->unbindComponent(comp);
  return true;
}

// Moves the component to finished and queues it under one lock, so the loop never sees one without
// the other. A component that the teardown has already taken off the list is only queued. Nothing
// is deleted here.
void Manager::notifyFinalized(RTObject_impl* comp) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  std::vector<Impl::Component>& components = m_impl->components;
  for (size_t i = 0; i < components.size(); ++i) {
    if (components[i].object == comp) {
      m_impl->finished.push_back(components[i]);
      components.erase(components.begin() + i);
      break;
    }
  }
  m_impl->exited.push_back(comp);
  m_impl->wake.notify_all();
}

coil::Properties& Manager::getConfig() { return m_impl->config; }
// This and the two getters below return references still owned by the manager: a caller that wants
// to keep one must duplicate it and must not release it.
CORBA::ORB_ptr Manager::getORB() { return m_impl->orb.in(); }
PortableServer::POA_ptr Manager::getPOA() { return m_impl->poa.in(); }
PortableServer::POAManager_ptr Manager::getPOAManager() { return m_impl->poaManager.in(); }
}  // namespace RTC
