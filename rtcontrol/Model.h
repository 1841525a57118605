// What the operator actions report about a running system: plain values, copied out of
// the components' answers, safe to keep after the call.
#pragma once

#include <string>
#include <vector>

namespace rtcontrol {

enum class State {
  Created,
  Inactive,
  Active,
  Error,
  Unknown,      // the component answered, but not with a state (no execution context)
  Unreachable,   // bound in a naming service, but its process cannot be reached
  NotAnswering,  // reached, but no answer within the deadline of a look (stopped, hung)
};
// "Created", "Inactive", "Active", "Error", "Unknown", "Unreachable", "NotAnswering".
std::string stateName(State state);
// "active", "Inactive", ... (any case) to a state; false when the word names none.
bool parseState(const std::string& word, State& state);

struct NameValue {
  std::string name;
  std::string value;  // values that are not text are shown as "<object reference>" and the like
};
// The value of `name` in the list, or fallback.
std::string findValue(const std::vector<NameValue>& list, const std::string& name,
                      const std::string& fallback = "");

// Where a component is bound: the naming service ("host:port") and the path in it
// ("myhost.host_cxt/PairMatcher0.rtc").
struct Binding {
  std::string namingService;
  std::string path;
  // "/host:port/myhost.host_cxt/PairMatcher0.rtc": names the component in any call.
  std::string fullPath() const { return "/" + namingService + "/" + path; }
  // "PairMatcher0.rtc"
  std::string leaf() const { return path.substr(path.rfind('/') + 1); }
};

// A connection as one of its ports holds it.
struct Connection {
  std::string id;
  std::string name;
  // Profile names ("PairMatcher0.ImgIn_2dcdp") of every port of the connection, in its
  // order; "(not answering)" for a port whose process is gone.
  std::vector<std::string> ports;
  std::vector<NameValue> properties;
};

struct PortInterface {
  std::string instanceName;
  std::string typeName;
  bool provided = false;  // false: required
};

struct PortInfo {
  std::string name;       // "PairMatcher0.ImgIn_2dcdp"
  std::string shortName;  // "ImgIn_2dcdp"
  std::string portType;   // "DataInPort", "DataOutPort" or "CorbaPort"
  std::string dataType;   // "IDL:RTC/CameraImage:1.0" for data ports, else empty
  std::vector<PortInterface> interfaces;
  std::vector<Connection> connections;
  std::vector<NameValue> properties;
};

struct ExecutionContextInfo {
  unsigned handle = 0;  // owned contexts are 0, 1, ...
  std::string kind;     // "PERIODIC", "EVENT_DRIVEN", "OTHER"
  double rate = 0;      // Hz
  bool running = false;
  State state = State::Unknown;  // of the component in this context
};

struct ConfigurationSetInfo {
  std::string id;
  bool active = false;
  // Sets whose ids begin with "__" (__widget__, __constraints__) describe the parameters
  // of the real sets; they are listed apart.
  bool description = false;
  std::vector<NameValue> values;
};

struct ComponentInfo {
  Binding binding;
  std::string instanceName;
  std::string typeName;
  std::string description;
  std::string version;
  std::string vendor;
  std::string category;
  State state = State::Unknown;  // in the first owned context
  std::vector<ExecutionContextInfo> executionContexts;
  std::vector<PortInfo> ports;
  bool configurationAvailable = false;
  std::string activeConfigurationSet;
  std::vector<ConfigurationSetInfo> configurationSets;  // real sets first, then descriptions
  std::vector<NameValue> properties;                    // of the component profile
};

// One line of a listing (`ls`, `ls -l`).
struct ComponentSummary {
  Binding binding;
  State state = State::Unknown;
  // Filled only when details were asked for and the component answers.
  int ports = -1;
  int connections = -1;
  double rate = 0;
};

// A binding of a naming service's tree (`ls -R`).
struct NamingNode {
  std::string name;  // "myhost.host_cxt", "PairMatcher0.rtc"
  bool context = false;
  std::vector<NamingNode> children;
};

struct NamingTree {
  std::string namingService;
  std::string error;  // why the tree could not be listed, else empty
  std::vector<NamingNode> roots;
};

}  // namespace rtcontrol
