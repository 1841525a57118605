// The model of a system profile (RTSProfile): the components of a wired system with their
// ports, configuration sets and execution contexts, the connections between their ports,
// and the ordered messages that start and stop it. Plain values only: no middleware, no
// XML; RtsProfileXml.h reads and writes the document form.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rtsprofile {

// An rtsExt:Properties entry: the property's full key and its value.
struct Property {
  std::string name;
  std::string value;
};
using Properties = std::vector<Property>;

// The value of `name`, or fallback when absent.
std::string findProperty(const Properties& properties, const std::string& name,
                         const std::string& fallback = "");
// Sets `name` (replacing an entry of the same name, else appending).
void setProperty(Properties& properties, const std::string& name, const std::string& value);

// The box of a component in the graphical editor.
struct Location {
  int x = 0;
  int y = 0;
  int width = -1;
  int height = -1;
  std::string direction = "right";  // "right", "left", "up" or "down"
};

// A data port or service port of a component, by its profile name "<instance>.<port>".
struct Port {
  std::string name;
  bool visible = true;
  Properties properties;
};

struct ConfigurationData {
  std::string name;
  std::string data;
};

struct ConfigurationSet {
  std::string id;
  std::vector<ConfigurationData> data;
  // Sets whose ids begin with "__" (__widget__, __constraints__) describe parameters.
  bool isDescription() const { return id.compare(0, 2, "__") == 0; }
  const ConfigurationData* find(const std::string& name) const;
};

struct ExecutionContext {
  std::string id = "0";
  std::string kind = "PeriodicExecutionContext";
  double rate = 1000.0;
};

struct Component {
  std::string id;            // "RTC:<vendor>:<category>:<type_name>:<version>"
  std::string instanceName;  // "ConsoleIn0"
  std::string pathUri;       // "<naming host>/<context>/.../<name>.rtc"
  std::string activeConfigurationSet = "default";
  std::string compositeType = "None";
  bool isRequired = true;
  bool visible = true;
  std::string comment;
  std::vector<Port> dataPorts;
  std::vector<Port> servicePorts;
  std::vector<ConfigurationSet> configurationSets;
  std::vector<ExecutionContext> executionContexts;
  std::optional<Location> location;  // absent: the writer places the component itself
  Properties properties;

  const ConfigurationSet* findSet(const std::string& setId) const;
};

// "RTC:<vendor>:<category>:<type_name>:<version>".
std::string componentId(const std::string& vendor, const std::string& category,
                        const std::string& typeName, const std::string& version);

// One end of a connector: the port, its owner, and (in the property COMPONENT_PATH_ID)
// the owner's naming path.
struct TargetPort {
  std::string portName;  // "<instance>.<port>"
  std::string instanceName;
  std::string componentId;
  Properties properties;
  std::string componentPath() const { return findProperty(properties, "COMPONENT_PATH_ID"); }
};

struct DataPortConnector {
  std::string connectorId;
  std::string name;
  std::string dataType;  // as the ports announce it: "IDL:RTC/TimedLong:1.0"
  std::string interfaceType = "corba_cdr";
  std::string dataflowType = "push";
  std::string subscriptionType = "flush";
  std::optional<double> pushInterval;
  bool visible = true;
  TargetPort source;  // the out port
  TargetPort target;  // the in port
  // Further connector properties by full key ("dataport.publisher.push_rate", ...).
  Properties properties;
};

struct ServicePortConnector {
  std::string connectorId;
  std::string name;
  std::string transMethod;
  bool visible = true;
  TargetPort source;
  TargetPort target;
  Properties properties;
};

// A component a message is sent to: its execution context id and its identity.
struct TargetComponent {
  std::string id = "0";
  std::string instanceName;
  std::string componentId;
};

// "Wait until these components are in the state" before the message is sent.
struct Preceding {
  std::string sendingTiming = "SYNC";  // "SYNC" or "ASYNC"
  long timeoutMs = 0;
  std::vector<TargetComponent> components;
};

// One target of an ordered message: handled in `sequence` order; after the message either
// waits waitTimeMs or first waits for the preceding components.
struct Condition {
  long sequence = 0;
  TargetComponent target;
  std::optional<long> waitTimeMs;
  std::optional<Preceding> preceding;
};

// StartUp, Activation, ...: the targets as read (sortedTargets() gives them in order).
struct MessageSending {
  std::vector<Condition> targets;
  std::vector<Condition> sortedTargets() const;
};

struct Profile {
  std::string id;  // "RTSystem:<vendor>:<system name>:<version>"
  std::string abstract;
  std::string creationDate;  // "2008-05-06T13:49:53"
  std::string updateDate;
  std::string version = "0.2";
  std::string comment;
  std::vector<Component> components;
  std::vector<DataPortConnector> dataPortConnectors;
  std::vector<ServicePortConnector> servicePortConnectors;
  std::optional<MessageSending> startUp, shutDown, activation, deactivation, resetting,
      initializing, finalizing;
  Properties properties;

  const Component* findComponent(const std::string& instanceName) const;
};

// "RTSystem:<vendor>:<name>:<version>".
std::string systemId(const std::string& vendor, const std::string& name,
                     const std::string& version);

// Case-insensitive comparison of profile words: older tools wrote "Flush", "PUSH",
// "CORBA_Any".
bool sameWord(const std::string& a, const std::string& b);

// The local name of a data type, "IDL:RTC/TimedLong:1.0" and "RTC::TimedLong" both give
// "TimedLong"; used to compare types written by tools of different ages.
std::string localTypeName(const std::string& dataType);

// The current local time as "2008-05-06T13:49:53".
std::string nowDate();

}  // namespace rtsprofile
