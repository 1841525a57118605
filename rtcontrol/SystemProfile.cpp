/*
 * Saves running components as a profile, and loads, checks, tears down, relocates, starts and
 * stops a system by such a profile. Loading, checking and tearing down first pair the profile's
 * components with running ones and describe those that answer, then work from that snapshot.
 * Connections on both sides are reduced to keys made of profile port names, so they can be
 * compared whatever their direction or the running instance names. Loading and checking share the
 * helpers that find differences; loading acts on them in the order connections, pruning, rates,
 * configuration. Failures of single steps are gathered in the report, while a failure that stops
 * the whole action comes back as the error of the Result.
 */
#include "SystemProfile.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "Configuration.h"
#include "Connections.h"
#include "CorbaSupport.h"
#include "Lifecycle.h"
#include "Overview.h"
#include "common/Console.h"
#include "common/StartChecks.h"

namespace rtcontrol {

namespace {

// ---------------------------------------------------------------------------------------
// Profile components in the running system

std::string shortPortName(const std::string& portName) {
  // Cuts at the first dot, so "A0.in.x" gives "in.x". A name without a dot is taken to be a short
  // name already and comes back unchanged.
  size_t dot = portName.find('.');
  return dot == std::string::npos ? portName : portName.substr(dot + 1);
}

// Without a dot, find gives npos and substr takes the whole text, so a bare name counts as its own
// instance name.
std::string instanceOfPort(const std::string& portName) {
  return portName.substr(0, portName.find('.'));
}

// "host:port/ctx/Name.rtc" -> "ctx/Name.rtc" (empty when there is no path after the host).
std::string pathOfUri(const std::string& pathUri) {
  // The first slash ends the host part; later slashes belong to nested naming contexts and stay in
  // the path.
  size_t slash = pathUri.find('/');
  return slash == std::string::npos ? "" : pathUri.substr(slash + 1);
}

// A profile component paired with what runs for it. There are three states: no ref (not found),
// ref without info (found, but not described), and both. A present info implies a present ref,
// which the code below relies on when it dereferences ref after testing info alone.
struct Located {
  // Points into the profile handed to locateAll, which must outlive the entry.
  const rtsprofile::Component* profile = nullptr;
  std::optional<ComponentRef> ref;
  std::optional<ComponentInfo> info;  // absent when the component does not answer
  // Meaningful just while info is absent: when the path lookup fails and the name lookup succeeds,
  // the message of the failed one stays here.
  std::string problem;                // why it is not there, or does not answer
};

// Tries the naming path first, then "<instance>.rtc". The first failure message is the one kept,
// so the operator reads why the profile's own path did not lead anywhere.
std::optional<ComponentRef> locate(Client& client, const rtsprofile::Component& component,
                                   std::string& problem) {
  std::string path = pathOfUri(component.pathUri);
  if (!path.empty()) {
    Result<ComponentRef> byPath = client.find(path);
    if (byPath) return *byPath;
    problem = byPath.error().message;
  }
  // The fallback lets a profile saved on another host, whose path does not fit here, still find
  // its components by name.
  if (!component.instanceName.empty()) {
    Result<ComponentRef> byName = client.find(component.instanceName + ".rtc");
    if (byName) return *byName;
    if (problem.empty()) problem = byName.error().message;
  }
  // Reached with an empty problem when neither lookup was tried, that is when both the path and
  // the instance name are empty.
  if (problem.empty()) problem = "the profile names neither its path nor its instance name";
  return std::nullopt;
}

// The name used in reports. A component without an instance name is shown by its path, so the line
// still says which one is meant.
std::string profileName(const rtsprofile::Component& component) {
  return component.instanceName.empty() ? component.pathUri : component.instanceName;
}

// Gives one entry per profile component, in the profile's order. A component that cannot be found
// or described still gets its entry, with the reason in problem.
std::vector<Located> locateAll(Client& client, const rtsprofile::Profile& profile) {
  std::vector<Located> located;
  for (const auto& component : profile.components) {
    Located entry;
    entry.profile = &component;
    entry.ref = locate(client, component, entry.problem);
    if (entry.ref) {
      Result<ComponentInfo> info = describeComponent(client, *entry.ref);
      if (info)
        entry.info = *info;
      else
        entry.problem = info.error().message;
    }
    located.push_back(entry);
  }
  return located;
}

// The profile's components, each that does not answer named in the report.
std::vector<Located> locateReporting(Client& client, const rtsprofile::Profile& profile,
                                     LoadReport& report) {
  // A component counts as missing both when it is not found and when it is found but gives no
  // description, as info is absent in either case.
  std::vector<Located> located = locateAll(client, profile);
  for (const auto& entry : located)
    if (!entry.info) report.missing.push_back(profileName(*entry.profile) + ": " + entry.problem);
  return located;
}

// A connection as "Instance.port" names of the profile, in a fixed order.
using ConnectionKey = std::pair<std::string, std::string>;
// Sorts the two ends by text, so ("B0.in", "A0.out") and ("A0.out", "B0.in") give the same key.
// Direction is lost here; ProfileConnection keeps it in source and target.
ConnectionKey keyOf(std::string a, std::string b) {
  return a < b ? ConnectionKey{a, b} : ConnectionKey{b, a};
}

std::string keyText(const ConnectionKey& key) { return key.first + " - " + key.second; }

// The running instance name of each located component, mapped to its profile name.
std::map<std::string, std::string> profileNames(const std::vector<Located>& located) {
  // The two names can differ, because locate may find a component by its path. Components without
  // a description are left out, and with them any connection that has an end there.
  std::map<std::string, std::string> names;
  for (const auto& entry : located)
    if (entry.info) names[entry.info->instanceName] = entry.profile->instanceName;
  return names;
}

// A data or service connector of the profile in one common form, so that loading, checking and
// teardown need not tell the two apart.
struct ProfileConnection {
  ConnectionKey key;
  std::string source;  // "Instance.port" as the profile names them
  std::string target;
  std::string connectorId;  // empty: any connection of the two ports is this one
  std::string name;
  // What the connection is made with and compared on (no references).
  std::vector<NameValue> properties;
  bool data = true;
  std::string text() const { return source + " -> " + target; }
};

// Connector properties that are settings, not the references the ports exchanged.
bool isSetting(const std::string& name, const std::string& value) {
  // The size test comes first because name.size() - t.size() would wrap around for a name shorter
  // than the tail.
  auto endsWith = [&](const char* tail) {
    std::string t(tail);
    return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
  };
  // An object reference is recognised by its value ("IOR:" or "<" in front) or by its name ("_ior"
  // or "_ref" at the end). Such values belong to one particular connection, so comparing or
  // replaying them would make equal connections look different.
  return value.compare(0, 4, "IOR:") != 0 && value.compare(0, 1, "<") != 0 && !endsWith("_ior") &&
         !endsWith("_ref");
}

// Overwrites the first entry of that name or appends one, which keeps a name from being listed
// twice with different values.
void setValue(std::vector<NameValue>& list, const std::string& name, const std::string& value) {
  for (auto& entry : list)
    if (entry.name == name) {
      entry.value = value;
      return;
    }
  list.push_back({name, value});
}

// Data connectors come first, then service connectors, each group in the profile's order. Loading
// follows this order and checking reports in it.
std::vector<ProfileConnection> profileConnections(const rtsprofile::Profile& profile) {
  std::vector<ProfileConnection> connections;
  auto common = [&](const auto& connector, bool data) {
    ProfileConnection connection;
    connection.data = data;
    connection.source = connector.source.portName;
    connection.target = connector.target.portName;
    connection.key = keyOf(connection.source, connection.target);
    connection.connectorId = connector.connectorId;
    // An unnamed connector gets the name "A0.out_B0.in" for source A0.out and target B0.in. It is
    // used both to make the connection and to compare it, so a connection made from this profile
    // matches at the next check.
    connection.name =
        connector.name.empty() ? connection.source + "_" + connection.target : connector.name;
    return connection;
  };
  for (const auto& connector : profile.dataPortConnectors) {
    ProfileConnection connection = common(connector, true);
    for (const auto& property : connector.properties)
      if (isSetting(property.name, property.value))
        connection.properties.push_back({property.name, property.value});
    // The attributes name the kind of connection; older tools wrote CORBA_Any, which
    // today's ports serve as corba_cdr.
    std::string interfaceType =
        connector.interfaceType == "corba_any" ? "corba_cdr" : connector.interfaceType;
    // Set after the connector's own properties were copied, so the attributes win over a property
    // of the same name. The push rate below goes the other way: a push_rate property that is
    // already there wins over pushInterval.
    setValue(connection.properties, "dataport.dataflow_type", connector.dataflowType);
    setValue(connection.properties, "dataport.interface_type", interfaceType);
    setValue(connection.properties, "dataport.subscription_type", connector.subscriptionType);
    // The graphical editor keeps a periodic connection's push rate (Hz) as pushInterval.
    if (connector.pushInterval && *connector.pushInterval > 0 &&
        findValue(connection.properties, "dataport.publisher.push_rate").empty())
      setValue(connection.properties, "dataport.publisher.push_rate",
               common::format("%g", *connector.pushInterval));
    connections.push_back(connection);
  }
  // Service connectors have no data flow attributes, so their settings are the plain properties
  // without the references.
  for (const auto& connector : profile.servicePortConnectors) {
    ProfileConnection connection = common(connector, false);
    for (const auto& property : connector.properties)
      if (isSetting(property.name, property.value))
        connection.properties.push_back({property.name, property.value});
    connections.push_back(connection);
  }
  return connections;
}

// A connection between two profile ports as the running ports hold it.
struct RunningConnection {
  std::string id;
  std::string name;
  std::vector<NameValue> properties;
};

// How a running connection differs from the profile's: its connector id, name and
// properties; empty when it is the profile's connection.
std::vector<DifferingValue> settingDifferences(const ProfileConnection& wanted,
                                               const RunningConnection& running) {
  // Looks just at what the profile states. Properties the running connection has beyond those are
  // no difference, and an empty connector id in the profile accepts any running id.
  std::vector<DifferingValue> differences;
  if (!wanted.connectorId.empty() && running.id != wanted.connectorId)
    differences.push_back({"connector id", running.id, wanted.connectorId});
  if (running.name != wanted.name) differences.push_back({"name", running.name, wanted.name});
  for (const auto& property : wanted.properties) {
    // The fallback "\x01" marks a property the connection does not have, which keeps it apart from
    // one that is present with an empty value. It is shown to the operator as "(absent)".
    std::string now = findValue(running.properties, property.name, "\x01");
    if (!rtsprofile::sameWord(now, property.value))  // older tools wrote "Flush"
      differences.push_back({property.name, now == "\x01" ? "(absent)" : now, property.value});
  }
  return differences;
}

// "name X (profile: Y), dataport.subscription_type new (profile: flush)".
std::string joinPhrases(const std::vector<DifferingValue>& values) {
  std::string text;
  for (const auto& value : values)
    text += (text.empty() ? "" : ", ") + value.item + " " + value.now +
            " (profile: " + value.profile + ")";
  return text;
}

// For "A0.out" the three parts are the full name, the instance A0 and the short port name out.
ProfilePort profilePort(const std::string& name) {
  return {name, instanceOfPort(name), shortPortName(name)};
}

Difference connectionDifference(Difference::Kind kind, const std::string& from,
                                const std::string& to) {
  // The fields are filled by position: kind, component, the two ports, values, note and the number
  // of connections. Reordering the members of Difference would need the same change here, in
  // componentDifference and in checkSystem.
  Difference difference{kind, "", profilePort(from), profilePort(to), {}, "", 0};
  return difference;
}

Difference componentDifference(Difference::Kind kind, const std::string& component,
                               DifferingValue value) {
  // Holds exactly one differing value; text() reads it as the first of the list.
  Difference difference{kind, component, {}, {}, {std::move(value)}, "", 0};
  return difference;
}

// The connections between located components, as profile keys, each with the
// connections that join the two ports (each once, in the order the ports list them).
using RunningConnections = std::map<ConnectionKey, std::vector<RunningConnection>>;
RunningConnections runningConnections(const std::vector<Located>& located) {
  // Port names of the running system are translated to profile names here, so a component found by
  // its path under another instance name still matches the profile's connectors.
  std::map<std::string, std::string> names = profileNames(located);
  RunningConnections keys;
  for (const auto& entry : located) {
    if (!entry.info) continue;
    for (const auto& port : entry.info->ports)
      for (const auto& connection : port.connections) {
        // A ConnectionKey has room for two ends, so a connection of any other number of ports is
        // passed over.
        if (connection.ports.size() != 2) continue;
        std::vector<std::string> ends;
        for (const auto& name : connection.ports) {
          auto it = names.find(instanceOfPort(name));
          // An end outside the located components stops the translation. The list then stays short
          // and the size test below drops the connection, so links to foreign components are
          // neither reported nor pruned.
          if (it == names.end()) break;
          ends.push_back(it->second + "." + shortPortName(name));
        }
        if (ends.size() != 2) continue;
        std::vector<RunningConnection>& between = keys[keyOf(ends[0], ends[1])];
        // A connection can be listed by both of its ports, so its id decides whether it is new.
        // Two entries left under one key are therefore two connections, which checkSystem reports
        // as doubled.
        bool known = std::any_of(between.begin(), between.end(),
                                 [&](const RunningConnection& c) { return c.id == connection.id; });
        if (!known) between.push_back({connection.id, connection.name, connection.properties});
      }
  }
  return keys;
}

// The running connection that is the profile's: the one under its connector id (any one
// when the profile gives none).
const RunningConnection* profileMatch(const ProfileConnection& wanted,
                                      const std::vector<RunningConnection>& between) {
  // The result points into the list passed in and is valid as long as that list is unchanged.
  // Without a connector id in the profile the first running connection is taken.
  for (const auto& connection : between)
    if (wanted.connectorId.empty() || connection.id == wanted.connectorId) return &connection;
  return nullptr;
}

// Searches by the profile's instance name, not the running one. The result points into located;
// the first entry wins when a name occurs twice.
const Located* locatedByInstance(const std::vector<Located>& located, const std::string& instance) {
  for (const auto& entry : located)
    if (entry.profile->instanceName == instance) return &entry;
  return nullptr;
}

// Takes both ends from the profile port names. An end whose component is not in the profile at all
// also gives false.
bool bothAnswer(const std::vector<Located>& located, const ProfileConnection& connection) {
  const Located* a = locatedByInstance(located, instanceOfPort(connection.source));
  const Located* b = locatedByInstance(located, instanceOfPort(connection.target));
  return a && a->info && b && b->info;
}

// The running port for a profile port name "Instance.port".
Result<PortRef> runningPort(Client& client, const std::vector<Located>& located,
                            const std::string& portName) {
  // Asks for a ref, not for info, and then looks the port up by its short name, since the instance
  // part may be named differently in the running system.
  const Located* owner = locatedByInstance(located, instanceOfPort(portName));
  if (!owner || !owner->ref)
    return Error{portName + ": its component is not in the naming services"};
  return client.findPort(*owner->ref, shortPortName(portName));
}

// Removes one running connection of a profile port pair through its first port.
Status removeConnection(Client& client, const std::vector<Located>& located,
                        const ConnectionKey& key, const std::string& connectorId) {
  // The first port of a key is the alphabetically smaller one, whichever way the data flows. The
  // connector id, not the port, selects the connection, so others between the same two ports stay.
  Result<PortRef> port = runningPort(client, located, key.first);
  if (!port) return port.error();
  return disconnectById(*port, connectorId);
}

// The value of a set of the running component, or nullptr.
const ConfigurationSetInfo* runningSet(const ComponentInfo& info, const std::string& id) {
  // Points into info, which must outlive the result.
  for (const auto& set : info.configurationSets)
    if (set.id == id) return &set;
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Configuration of profile components
//
// A profile sets what it names. What it does not name of the set that is active after the
// load goes back to the component's defaults (its conf.default.<name> profile keys), so a
// value an earlier profile changed does not outlive it: loading the default profile after
// the refined one switches the refinement off again. Sets the profile does not name are
// left alone, and so are parameters the component gives no default.

// The values of a profile set that differ from the running component's, as name/value.
std::vector<NameValue> differingValues(const ComponentInfo& info,
                                       const rtsprofile::ConfigurationSet& set) {
  // Without such a set in the component, every value of the profile set counts as differing.
  // Values are compared as text, so "1" and "1.0" differ.
  std::vector<NameValue> differing;
  const ConfigurationSetInfo* running = runningSet(info, set.id);
  for (const auto& data : set.data) {
    // The fallback "\x01" makes a parameter the component lacks differ even from an empty profile
    // value.
    bool same = running && findValue(running->values, data.name, "\x01") == data.data;
    if (!same) differing.push_back({data.name, data.data});
  }
  return differing;
}

// The set that is active once the profile is loaded.
std::string activeAfterLoad(const ComponentInfo& info, const rtsprofile::Component& component) {
  // A profile that names no active set leaves the component's present one active, so that is the
  // set the defaults apply to.
  return component.activeConfigurationSet.empty() ? info.activeConfigurationSet
                                                  : component.activeConfigurationSet;
}

// The values of that set the profile leaves unnamed and that differ from the component's
// defaults, as name/default.
std::vector<NameValue> valuesBackToDefault(const ComponentInfo& info,
                                           const rtsprofile::Component& component) {
  // Comes back empty when the profile does not name the set or the component does not have it. A
  // caller that gets entries can therefore rely on the running set being there.
  std::vector<NameValue> resets;
  const std::string active = activeAfterLoad(info, component);
  const rtsprofile::ConfigurationSet* named = nullptr;
  for (const auto& set : component.configurationSets)
    if (set.id == active) named = &set;
  const ConfigurationSetInfo* running = runningSet(info, active);
  if (!named || !running) return resets;
  const std::string prefix = "conf.default.";
  for (const auto& value : running->values) {
    // A parameter the profile names is left to differingValues, so the two lists do not overlap
    // within a set.
    if (named->find(value.name)) continue;
    const std::string fallback = "\x01";
    // With gain = 2 running, conf.default.gain = 1 and gain unnamed in the profile, the result is
    // gain/1. A parameter without a default yields the marker and is left alone.
    std::string byDefault = findValue(info.properties, prefix + value.name, fallback);
    if (byDefault != fallback && byDefault != value.value)
      resets.push_back({value.name, byDefault});
  }
  return resets;
}

// Needs an entry whose component was described. It compares with the values read at the start of
// the load and sends just what differs, so a component that already fits the profile gets no call.
void restoreConfiguration(Client& client, const Located& entry, LoadReport& report) {
  const ComponentInfo& info = *entry.info;
  const rtsprofile::Component& component = *entry.profile;
  const std::string name = profileName(component);
  const std::string active = activeAfterLoad(info, component);
  for (const auto& set : component.configurationSets) {
    if (set.isDescription()) continue;
    std::vector<NameValue> values = differingValues(info, set);
    // Marks where the profile's own values end and the resets begin. With two differing values and
    // one reset, entries 0 and 1 are reported as "set" and entry 2 as "reset".
    const size_t named = values.size();
    if (set.id == active) {
      std::vector<NameValue> resets = valuesBackToDefault(info, component);
      values.insert(values.end(), resets.begin(), resets.end());
    }
    // Nothing differs, so the component is not bothered and no action is reported.
    if (values.empty()) continue;
    // Values and resets go out in one call and share one outcome: on failure a single message
    // stands for the set and none of its values is reported as set. The other sets are still
    // tried.
    Status done = setConfigurationValues(client, *entry.ref, set.id, values, true);
    if (!done) {
      report.failures.push_back(done.error().message);
      continue;
    }
    for (size_t i = 0; i < values.size(); ++i)
      report.actions.push_back((i < named ? "set " : "reset ") + name + " " + set.id + "." +
                               values[i].name + " = " + values[i].value +
                               (i < named ? "" : " (its default)"));
  }
  // Comes after the values were sent, so a set being switched to has been given the profile's
  // values beforehand. A failed write above does not hold the switch back.
  if (!component.activeConfigurationSet.empty() &&
      component.activeConfigurationSet != info.activeConfigurationSet) {
    Status done = activateConfigurationSet(client, *entry.ref, active);
    if (done)
      report.actions.push_back("activated configuration set " + active + " of " + name);
    else
      report.failures.push_back(done.error().message);
  }
}

// The checking counterpart of restoreConfiguration. It uses the same helpers, so what it lists is
// what a load would change. It too needs an entry with info.
void configurationDifferences(const Located& entry, std::vector<Difference>& differences) {
  const ComponentInfo& info = *entry.info;
  const rtsprofile::Component& component = *entry.profile;
  const std::string name = profileName(component);
  for (const auto& set : component.configurationSets) {
    if (set.isDescription()) continue;
    const ConfigurationSetInfo* running = runningSet(info, set.id);
    for (const auto& value : differingValues(info, set)) {
      // Tells a parameter missing from an existing set from a set the component does not have at
      // all.
      std::string now =
          running ? findValue(running->values, value.name, "(absent)") : "(no such set)";
      differences.push_back(componentDifference(Difference::Kind::Configuration, name,
                                                {set.id + "." + value.name, now, value.value}));
    }
  }
  const std::string active = activeAfterLoad(info, component);
  // runningSet is dereferenced without a test in this loop. That holds because valuesBackToDefault
  // returns entries just when the running component has the active set. The trailing true marks
  // the value as the component's default, which changes the wording in text().
  for (const auto& value : valuesBackToDefault(info, component))
    differences.push_back(componentDifference(
        Difference::Kind::Configuration, name,
        {active + "." + value.name, findValue(runningSet(info, active)->values, value.name),
         value.value, true}));
  // When the profile names no active set, active is the running one and nothing is reported.
  if (active != info.activeConfigurationSet)
    differences.push_back(componentDifference(Difference::Kind::ActiveConfigurationSet, name,
                                              {"", info.activeConfigurationSet, active}));
}

// Any kind other than the two tested falls through to the externally triggered context, including
// an empty or unknown one.
std::string contextKind(const std::string& kind) {
  if (kind == "PERIODIC") return "PeriodicExecutionContext";
  if (kind == "EVENT_DRIVEN") return "EventDrivenExecutionContext";
  return "ExtTrigExecutionContext";
}

std::string pathUriOf(const Binding& binding) {
  std::string host = binding.namingService;
  std::string defaultPort = ":" + std::to_string(kDefaultNamingPort);
  // The default port is dropped so that a host reads the same whether or not the port was given.
  // The strict size test leaves a text that is nothing but the port untouched.
  if (host.size() > defaultPort.size() &&
      host.compare(host.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0)
    host = host.substr(0, host.size() - defaultPort.size());
  return host + "/" + binding.path;
}

rtsprofile::TargetPort targetPort(const std::string& portName,
                                  const std::map<std::string, const ComponentInfo*>& byInstance) {
  rtsprofile::TargetPort port;
  port.portName = portName;
  port.instanceName = instanceOfPort(portName);
  // A port of a component outside the map gets its names alone, with no component id and no path.
  auto it = byInstance.find(port.instanceName);
  if (it != byInstance.end()) {
    const ComponentInfo& info = *it->second;
    port.componentId =
        rtsprofile::componentId(info.vendor, info.category, info.typeName, info.version);
    port.properties.push_back({"COMPONENT_PATH_ID", pathUriOf(info.binding)});
  }
  return port;
}

// Asks the port for its connector profiles at each call, so releaseConnectorId sees the effect of
// the step before it. The _var frees the returned list.
bool holdsConnector(const PortRef& port, const std::string& connectorId) {
  RTC::ConnectorProfileList_var connectors = port.port->get_connector_profiles();
  for (CORBA::ULong i = 0; i < connectors->length(); ++i)
    if (connectorId == static_cast<const char*>(connectors[i].connector_id)) return true;
  return false;
}

// Drops a connection a port holds under the profile's connector id that does not join the
// profile's two ports (its other end is gone, or is another port), so the id is free for
// the profile's connection; true when there was one. A port whose peer is gone may answer
// the disconnection with an error: it is then told to let go of the connection itself.
Result<bool> releaseConnectorId(const PortRef& port, const std::string& connectorId) {
  return capture(
      [&]() -> bool {
        // Nothing is held under this id, so there is nothing to free; false tells the caller that
        // no stale connection was in the way.
        if (!holdsConnector(port, connectorId)) return false;
        // Starts as an error so that a disconnect that throws is treated like one that was
        // refused, and the message below has a code to show.
        RTC::ReturnCode_t answer = RTC::RTC_ERROR;
        try {
          answer = port.port->disconnect(connectorId.c_str());
        } catch (const CORBA::SystemException&) {}
        // The port is asked again because an error from disconnect does not prove that the
        // connection is still there.
        if (answer != RTC::RTC_OK && holdsConnector(port, connectorId)) {
          try {
            port.port->notify_disconnect(connectorId.c_str());
          } catch (const CORBA::SystemException&) {}
        }
        // What the port holds at the end decides, not the codes returned on the way. Going on with
        // the id still taken would make the new connection clash with the old one.
        if (holdsConnector(port, connectorId))
          throw Failure(port.text + " keeps connector " + connectorId + ": " +
                        returnCodeName(answer));
        return true;
      },
      port.text);
}

// A rate of the profile that a running execution context does not have.
struct RateChange {
  // Index of the context among those the component owns; setRate uses it that way.
  unsigned handle = 0;
  double rate = 0;  // the profile's
  double now = 0;
};

std::string rateText(double rate) { return common::format("%g Hz", rate); }

std::vector<RateChange> differingRates(const ComponentInfo& info,
                                       const rtsprofile::Component& component) {
  std::vector<RateChange> changes;
  for (const auto& context : component.executionContexts) {
    char* end = nullptr;
    unsigned long handle = std::strtoul(context.id.c_str(), &end, 10);
    // The empty test is needed because strtoul stops at the start of an empty text, where *end is
    // '\0' as well. Text after the digits, as in "0a", rules the context out too.
    if (context.id.empty() || *end != '\0') continue;  // not a context the component owns
    for (const auto& running : info.executionContexts) {
      if (running.handle != handle) continue;
      // The tolerance is relative: between rates near 1000 Hz, differences up to 0.000001 Hz are
      // ignored. Two rates of 0 give a tolerance of 0 and a difference of 0, which is not greater,
      // so they count as equal.
      double tolerance = 1e-9 * std::max(std::fabs(running.rate), std::fabs(context.rate));
      if (std::fabs(running.rate - context.rate) > tolerance)
        changes.push_back({running.handle, context.rate, running.rate});
    }
  }
  return changes;
}

// Throws inside capture and hands the message back as an error Status, so one refused rate does
// not end the load.
Status setRate(const ComponentRef& component, unsigned handle, double rate) {
  const std::string what = component.binding.leaf();
  return capture(
      [&]() -> Done {
        // A rate that is out of the question is refused here, before the component is asked
        // anything.
        const std::string refusal = common::rateRefusal(rate);
        if (!refusal.empty()) throw Failure(what + ": the rate " + rateText(rate) + " " + refusal);
        RTC::ExecutionContextList_var contexts = component.object->get_owned_contexts();
        // The handle comes from the profile side, so it is checked against the contexts the
        // component owns now. A slot in the list may also be nil.
        if (handle >= contexts->length() || CORBA::is_nil(contexts[handle]))
          throw Failure(what + ": no execution context " + std::to_string(handle));
        RTC::ReturnCode_t result = contexts[handle]->set_rate(rate);
        if (result != RTC::RTC_OK)
          throw Failure(what + ": the rate " + rateText(rate) + " was refused with " +
                        returnCodeName(result));
        return Done{};
      },
      what);
}

// The host part of the naming contexts components of this machine bind themselves in.
std::string thisHostName() {
  // The buffer is zeroed and gethostname is given one byte less than its size, so the name ends in
  // a null even when it was cut off.
  char name[256] = {};
  return gethostname(name, sizeof name - 1) == 0 ? name : "localhost";
}

// The line naming the profile's components when the profile is given no abstract: tools
// of the middleware's ecosystem refuse a profile without one.
std::string defaultAbstract(const std::string& systemName,
                            const std::vector<ComponentInfo>& infos) {
  // For system demo with components A0 and B0 this gives "The system demo: A0, B0".
  std::string names;
  for (const auto& info : infos) names += (names.empty() ? "" : ", ") + info.instanceName;
  return "The system " + systemName + ": " + (names.empty() ? "no components" : names);
}

// The steps of an ordered list, then the profile components it does not name, in the order
// they appear or in the reverse order.
std::vector<rtsprofile::Condition> orderedSteps(
    const rtsprofile::Profile& profile, const std::optional<rtsprofile::MessageSending>& order,
    bool reverse) {
  // Reverse touches just the components the order does not name. With components A, B, C and an
  // order naming B, the reversed result is B, C, A.
  std::vector<rtsprofile::Condition> steps;
  if (order) steps = order->sortedTargets();
  std::set<std::string> listed;
  for (const auto& step : steps) listed.insert(step.target.instanceName);
  std::vector<const rtsprofile::Component*> rest;
  for (const auto& component : profile.components)
    if (!listed.count(component.instanceName)) rest.push_back(&component);
  if (reverse) std::reverse(rest.begin(), rest.end());
  for (const auto* component : rest) {
    // An added step has nothing but its target name; the order's conditions and waiting times
    // apply to the steps it lists.
    rtsprofile::Condition step;
    step.target.instanceName = component->instanceName;
    steps.push_back(step);
  }
  return steps;
}

// Sends one state change to the profile components in their order (orderedSteps).
// Activations go one after another, each waiting for its state, so that a receiver is
// active before its sender starts. Deactivations are sent in the same order but without
// waiting for the one before (but where a preceding condition says so): all are under way
// at once, and the report lists them in their order when the last has ended.
RunReport runInOrder(Client& client, const rtsprofile::Profile& profile,
                     const std::optional<rtsprofile::MessageSending>& order, bool reverse,
                     Transition transition, double timeoutSeconds) {
  // Failures do not stop the run. Each is noted with its step and the next step is tried, so the
  // report covers the whole order.
  RunReport report;
  State target = transition == Transition::Activate ? State::Active : State::Inactive;
  const char* verb = transition == Transition::Activate ? "activated " : "deactivated ";
  // What each step came to, in the order of the steps; a change under way is resolved last.
  struct Outcome {
    std::string action;
    std::vector<std::string> failures;
    std::string name;
    // Null when nothing is under way, either because no change was needed or possible, or because
    // it has been resolved.
    std::unique_ptr<PendingChange> change;
  };
  auto resolve = [verb](Outcome& outcome) {
    // Makes a second call harmless: the final loop resolves every outcome, including activations
    // that were already resolved in their step.
    if (!outcome.change) return;
    Result<State> state = outcome.change->result();
    outcome.change.reset();
    if (state)
      outcome.action = verb + outcome.name;
    else
      outcome.failures.push_back(state.error().message);
  };
  std::vector<Outcome> outcomes;
  const bool atOnce = transition == Transition::Deactivate;
  for (const auto& step : orderedSteps(profile, order, reverse)) {
    outcomes.emplace_back();
    // This reference is good for the current pass only, since the next emplace_back may move the
    // vector's elements.
    Outcome& outcome = outcomes.back();
    const rtsprofile::Component* component = profile.findComponent(step.target.instanceName);
    if (!component) {
      outcome.failures.push_back(step.target.instanceName +
                                 ": named in the order but not a component of the profile");
      continue;
    }
    // Any timing but ASYNC waits for the preceding components to reach the same target state.
    if (step.preceding && step.preceding->sendingTiming != "ASYNC") {
      // The order gives milliseconds and the wait takes seconds: 1500 becomes 1.5. Zero or less
      // means the order sets no limit, so the caller's timeout applies.
      double wait =
          step.preceding->timeoutMs > 0 ? step.preceding->timeoutMs / 1000.0 : timeoutSeconds;
      for (const auto& preceding : step.preceding->components) {
        // A preceding component that does not get there in time is recorded as a failure, but the
        // step itself still goes ahead.
        Result<State> state = waitForState(client, preceding.instanceName + ".rtc", target, wait);
        if (!state)
          outcome.failures.push_back(profileName(*component) +
                                     " went ahead without its preceding component: " +
                                     state.error().message);
      }
    }
    std::string problem;
    // Looked up when its turn comes, not before the run, so that a component that registers while
    // earlier steps are waiting can still be found.
    std::optional<ComponentRef> ref = locate(client, *component, problem);
    if (!ref) {
      outcome.failures.push_back(profileName(*component) + ": " + problem);
      continue;
    }
    Result<State> now = currentState(client, *ref);
    // If the state cannot be read, the change is attempted anyway and its own result says what is
    // wrong.
    if (now && *now == target) {
      outcome.action = profileName(*component) + " already " + stateName(target);
    } else {
      outcome.name = profileName(*component);
      outcome.change = std::make_unique<PendingChange>(client, *ref, transition, timeoutSeconds);
      // An activation is settled before the next step begins. A deactivation stays pending and is
      // settled in the loop after the steps.
      if (!atOnce) resolve(outcome);
    }
    // The pause also follows a step whose component was already in the target state. Steps that
    // ended early, for an unknown or unfound component, do not pause.
    if (step.waitTimeMs && *step.waitTimeMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(*step.waitTimeMs));
  }
  // Collects the pending deactivations in step order. The report is filled here and not earlier,
  // which keeps its lines in that order for both transitions.
  for (auto& outcome : outcomes) {
    resolve(outcome);
    if (!outcome.action.empty()) report.actions.push_back(outcome.action);
    report.failures.insert(report.failures.end(), outcome.failures.begin(),
                           outcome.failures.end());
  }
  return report;
}

// ---------------------------------------------------------------------------------------
// Saving the running system

using InfoByInstance = std::map<std::string, const ComponentInfo*>;

// The named components (every listed one when names is empty), each described.
std::vector<ComponentInfo> describeNamed(Client& client, const std::vector<std::string>& names) {
  std::vector<ComponentRef> refs;
  if (names.empty()) {
    Client::Listing listing = client.components();
    // Problems with the listing stop the save only if no component was found at all. With at least
    // one found, the save goes on with what is there.
    if (listing.components.empty() && !listing.problems.empty()) throw Failure(listing.problems[0]);
    refs = listing.components;
  } else {
    refs = take(client.findAll(names));
  }
  std::vector<ComponentInfo> infos;
  for (const auto& ref : refs) infos.push_back(take(describeComponent(client, ref)));
  return infos;
}

rtsprofile::Component savedComponent(const ComponentInfo& info) {
  rtsprofile::Component component;
  component.id = rtsprofile::componentId(info.vendor, info.category, info.typeName, info.version);
  component.instanceName = info.instanceName;
  component.pathUri = pathUriOf(info.binding);
  component.activeConfigurationSet = info.activeConfigurationSet;
  // Ports are split by type: "CorbaPort" is a service port, and anything else is saved as a data
  // port.
  for (const auto& port : info.ports) {
    rtsprofile::Port saved;
    saved.name = port.name;
    (port.portType == "CorbaPort" ? component.servicePorts : component.dataPorts).push_back(saved);
  }
  for (const auto& set : info.configurationSets) {
    rtsprofile::ConfigurationSet saved;
    saved.id = set.id;
    for (const auto& value : set.values) saved.data.push_back({value.name, value.value});
    component.configurationSets.push_back(saved);
  }
  // The handle is written as a decimal number, the form differingRates parses when the profile is
  // loaded or checked.
  for (const auto& context : info.executionContexts)
    component.executionContexts.push_back(
        {std::to_string(context.handle), contextKind(context.kind), context.rate});
  return component;
}

// A connection's properties that are settings, by name.
std::vector<NameValue> savedSettings(const Connection& connection) {
  std::vector<NameValue> settings;
  for (const auto& property : connection.properties)
    if (isSetting(property.name, property.value)) settings.push_back(property);
  // Sorted by name so that the saved text does not depend on the order in which a port lists its
  // properties.
  std::sort(settings.begin(), settings.end(),
            [](const NameValue& a, const NameValue& b) { return a.name < b.name; });
  return settings;
}

// One connection of a port, seen from that port, into the profile's connectors.
void saveConnection(const PortInfo& port, const Connection& connection,
                    const InfoByInstance& byInstance, rtsprofile::Profile& profile) {
  // Expects a connection of exactly two ports; saveConnections sees to that before the call.
  std::vector<NameValue> settings = savedSettings(connection);
  if (port.portType == "CorbaPort") {
    rtsprofile::ServicePortConnector saved;
    saved.connectorId = connection.id;
    saved.name = connection.name;
    // Service connections keep the order in which the port lists the two ends, as no direction is
    // derived for them.
    saved.source = targetPort(connection.ports[0], byInstance);
    saved.target = targetPort(connection.ports[1], byInstance);
    for (const auto& property : settings)
      saved.properties.push_back({property.name, property.value});
    profile.servicePortConnectors.push_back(saved);
    return;
  }
  // The out port becomes the source whichever end reports the connection. Seen from B0.in, a data
  // in port, with ports A0.out and B0.in, other is A0.out and out is false, so the source is
  // A0.out.
  std::string other = connection.ports[0] == port.name ? connection.ports[1] : connection.ports[0];
  bool out = port.portType == "DataOutPort";
  rtsprofile::DataPortConnector saved;
  saved.connectorId = connection.id;
  saved.name = connection.name;
  saved.dataType = port.dataType;
  // The three attributes are written even when the connection lacks the property, with a usual
  // value in its place.
  saved.interfaceType = findValue(connection.properties, "dataport.interface_type", "corba_cdr");
  saved.dataflowType = findValue(connection.properties, "dataport.dataflow_type", "push");
  saved.subscriptionType = findValue(connection.properties, "dataport.subscription_type", "flush");
  saved.source = targetPort(out ? port.name : other, byInstance);
  saved.target = targetPort(out ? other : port.name, byInstance);
  for (const auto& property : settings) saved.properties.push_back({property.name, property.value});
  profile.dataPortConnectors.push_back(saved);
}

// Every connection between the described components, once each, in the order of their ends.
void saveConnections(const std::vector<ComponentInfo>& infos, rtsprofile::Profile& profile) {
  InfoByInstance byInstance;
  // The map points into infos, so infos must not change while it is in use.
  for (const auto& info : infos) byInstance[info.instanceName] = &info;
  std::set<std::string> seen;
  for (const auto& info : infos)
    for (const auto& port : info.ports)
      for (const auto& connection : port.connections) {
        // The first port that lists a connection saves it; the insert fails for the second one and
        // skips it. The size test comes first, which guards the two indexed accesses in
        // saveConnection.
        if (connection.ports.size() != 2 || !seen.insert(connection.id).second) continue;
        // Both ends must belong to described components, or the profile would name a port whose
        // component it does not contain.
        bool inside = std::all_of(
            connection.ports.begin(), connection.ports.end(),
            [&](const std::string& name) { return byInstance.count(instanceOfPort(name)) > 0; });
        if (inside) saveConnection(port, connection, byInstance, profile);
      }
  // Compares source first, then target, to make the saved order independent of the order of
  // discovery. It serves both connector types because they name their ends alike.
  auto byEnds = [](const auto& a, const auto& b) {
    return std::tie(a.source.portName, a.target.portName) <
           std::tie(b.source.portName, b.target.portName);
  };
  std::sort(profile.dataPortConnectors.begin(), profile.dataPortConnectors.end(), byEnds);
  std::sort(profile.servicePortConnectors.begin(), profile.servicePortConnectors.end(), byEnds);
}

// ---------------------------------------------------------------------------------------
// Loading a profile

// Makes one profile connection as the profile has it, unless it already is; the ids of the
// running connections that are the profile's go into kept.
void restoreConnection(Client& client, const std::vector<Located>& located,
                       const ProfileConnection& connection,
                       const std::vector<RunningConnection>& between, std::set<std::string>& kept,
                       LoadReport& report) {
  // Works on the connections found at the start of the load, not on a fresh look at the ports.
  const RunningConnection* match = profileMatch(connection, between);
  // The same ports joined under another id: the connection another tool made.
  const RunningConnection* replaced = match ? match : between.empty() ? nullptr : &between[0];
  std::string why;
  if (replaced) {
    std::vector<DifferingValue> differences = settingDifferences(connection, *replaced);
    // An exact match is left untouched, so loading a profile a second time does not interrupt its
    // data flow.
    if (differences.empty()) {
      kept.insert(replaced->id);
      return;
    }
    // Kept for the report line at the end, where a non-empty reason turns "connected" into
    // "reconnected".
    why = joinPhrases(differences);
    Status removed = removeConnection(client, located, connection.key, replaced->id);
    if (!removed) {
      report.failures.push_back("reconnect " + connection.text() + ": " + removed.error().message);
      // The connection that could not be removed counts as kept, so that pruning does not try it
      // again and report the same trouble twice.
      kept.insert(replaced->id);
      return;
    }
  }
  Result<PortRef> source = runningPort(client, located, connection.source);
  Result<PortRef> target = runningPort(client, located, connection.target);
  // Both ends are looked up before the test; if both fail, the message of the source is the one
  // reported.
  if (!source || !target) {
    report.failures.push_back("connect " + keyText(connection.key) + ": " +
                              (!source ? source.error().message : target.error().message));
    return;
  }
  // Done after the removal above, so what a port still holds under this id is some other
  // connection. Without an id in the profile there is nothing to free.
  if (!connection.connectorId.empty()) {
    Result<bool> freedSource = releaseConnectorId(*source, connection.connectorId);
    Result<bool> freedTarget = releaseConnectorId(*target, connection.connectorId);
    if (!freedSource || !freedTarget) {
      report.failures.push_back(
          "connect " + keyText(connection.key) + ": " +
          (!freedSource ? freedSource.error().message : freedTarget.error().message));
      return;
    }
    // A reason from a replaced connection takes precedence; the stale id is mentioned when there
    // was none.
    if (why.empty() && (*freedSource || *freedTarget))
      why = "connector id " + connection.connectorId +
            " was held by a connection that "
            "no longer joined them";
  }
  ConnectOptions connect;
  connect.properties = connection.properties;
  connect.name = connection.name;
  connect.connectorId = connection.connectorId;
  connect.force = true;  // a doubled connection of these ports is pruned or reported
  Result<Connection> made = connectPorts(client, *source, *target, connect);
  if (!made) {
    report.failures.push_back("connect " + keyText(connection.key) + ": " + made.error().message);
    return;
  }
  // Takes the id from the connection made, since the profile may give none. It matters for one
  // remade under its old id as well: the earlier snapshot still lists that id, and pruning would
  // otherwise remove it.
  kept.insert(made->id);
  if (why.empty())
    report.actions.push_back("connected " + connection.source + " to " + connection.target);
  else
    report.actions.push_back("reconnected " + connection.source + " to " + connection.target +
                             ": " + why);
}

// Removes the running connections between profile components that are not the profile's.
void pruneConnections(Client& client, const std::vector<Located>& located,
                      const RunningConnections& running, const std::set<std::string>& kept,
                      LoadReport& report) {
  // Entries with an empty list, added when restoreSystem looked up a profile connection that was
  // not running, pass through without effect.
  for (const auto& [key, between] : running)
    for (const auto& connection : between) {
      if (kept.count(connection.id)) continue;
      Status removed = removeConnection(client, located, key, connection.id);
      if (removed)
        report.actions.push_back("disconnected " + keyText(key) + " (connector " + connection.id +
                                 ")");
      else
        report.failures.push_back("disconnect " + keyText(key) + ": " + removed.error().message);
    }
}

void restoreRates(const std::vector<Located>& located, LoadReport& report) {
  for (const auto& entry : located) {
    if (!entry.info) continue;
    // Just the contexts whose rate differs get a call, and a refusal is noted without stopping the
    // others.
    for (const auto& change : differingRates(*entry.info, *entry.profile)) {
      Status done = setRate(*entry.ref, change.handle, change.rate);
      if (done)
        report.actions.push_back("set the rate of " + profileName(*entry.profile) +
                                 " execution context " + std::to_string(change.handle) + " to " +
                                 rateText(change.rate));
      else
        report.failures.push_back(done.error().message);
    }
  }
}

}  // namespace

Result<rtsprofile::Profile> captureSystem(Client& client, const std::vector<std::string>& names,
                                          const SaveOptions& options) {
  return capture([&]() -> rtsprofile::Profile {
    std::vector<ComponentInfo> infos = describeNamed(client, names);
    rtsprofile::Profile profile;
    // When no vendor is given, the first component's stands in for it. With no components either,
    // it stays empty.
    std::string vendor =
        options.vendor.empty() && !infos.empty() ? infos[0].vendor : options.vendor;
    profile.id = rtsprofile::systemId(vendor, options.systemName, options.version);
    profile.abstract =
        options.abstract.empty() ? defaultAbstract(options.systemName, infos) : options.abstract;
    // One reading of the clock serves both dates, so a new profile shows the same creation and
    // update time.
    profile.creationDate = profile.updateDate = rtsprofile::nowDate();
    for (const auto& info : infos) profile.components.push_back(savedComponent(info));
    saveConnections(infos, profile);
    return profile;
  });
}

Result<LoadReport> restoreSystem(Client& client, const rtsprofile::Profile& profile,
                                 const LoadOptions& options) {
  return capture([&]() -> LoadReport {
    LoadReport report;
    // Every later step uses this one description of the components. Changes made during the load
    // are not read back into it.
    std::vector<Located> located = locateReporting(client, profile, report);
    RunningConnections running = runningConnections(located);
    std::set<std::string> kept;  // ids of the running connections that are the profile's
    // The lookup by [] inside adds an empty list for a pair that is not connected, which
    // restoreConnection takes as nothing to replace.
    for (const auto& connection : profileConnections(profile)) {
      // A missing component is reported once, above.
      if (bothAnswer(located, connection))
        restoreConnection(client, located, connection, running[connection.key], kept, report);
    }
    // Must follow the loop above: until all profile connections have been handled, kept is
    // incomplete and pruning would remove connections that belong to the profile.
    if (options.prune) pruneConnections(client, located, running, kept, report);
    restoreRates(located, report);
    for (const auto& entry : located)
      if (entry.info) restoreConfiguration(client, entry, report);
    return report;
  });
}

Result<std::vector<Difference>> checkSystem(Client& client, const rtsprofile::Profile& profile,
                                            const CheckOptions& options) {
  // Reads and compares without changing the system. The list runs through the components first,
  // then rates, profile connections, and last the extra or doubled ones.
  return capture([&]() -> std::vector<Difference> {
    std::vector<Difference> differences;
    std::vector<Located> located = locateAll(client, profile);
    for (const auto& entry : located) {
      const std::string name = profileName(*entry.profile);
      // A component that is not there gives this one entry; its state, configuration and rates
      // cannot be compared and are passed over.
      if (!entry.info) {
        Difference missing{Difference::Kind::MissingComponent, name, {}, {}, {}, entry.problem, 0};
        differences.push_back(missing);
        continue;
      }
      const ComponentInfo& info = *entry.info;
      // Without an expected state, Error is the one state reported; any other is accepted.
      if (info.state == State::Error ||
          (options.expectedState && info.state != *options.expectedState)) {
        std::string expected =
            options.expectedState ? stateName(*options.expectedState) : "not Error";
        differences.push_back(componentDifference(Difference::Kind::State, name,
                                                  {"state", stateName(info.state), expected}));
      }
      configurationDifferences(entry, differences);
    }
    // A second pass, which puts the rates after the states and configurations of all components.
    for (const auto& entry : located) {
      if (!entry.info) continue;
      for (const auto& change : differingRates(*entry.info, *entry.profile))
        differences.push_back(
            componentDifference(Difference::Kind::Rate, profileName(*entry.profile),
                                {"execution context " + std::to_string(change.handle),
                                 rateText(change.now), rateText(change.rate)}));
    }
    RunningConnections running = runningConnections(located);
    std::set<ConnectionKey> wanted;
    for (const auto& connection : profileConnections(profile)) {
      // Recorded even when the connection turns out to be missing, so the loop at the end can tell
      // the profile's port pairs from foreign ones.
      wanted.insert(connection.key);
      // Adds an empty list for a pair that is not connected. Unlike loading, this does not ask
      // whether both components answer: a connection to a missing component is listed as missing
      // too.
      const std::vector<RunningConnection>& between = running[connection.key];
      if (between.empty()) {
        differences.push_back(connectionDifference(Difference::Kind::MissingConnection,
                                                   connection.source, connection.target));
        continue;
      }
      const RunningConnection* match = profileMatch(connection, between);
      // When no connection has the profile's id, the first one between the ports is compared
      // instead, and the differing id shows up among the settings.
      std::vector<DifferingValue> settings =
          settingDifferences(connection, match ? *match : between[0]);
      if (settings.empty()) continue;
      Difference differing = connectionDifference(Difference::Kind::ConnectionSettings,
                                                  connection.source, connection.target);
      differing.values = std::move(settings);
      differences.push_back(differing);
    }
    for (const auto& [key, ids] : running) {
      if (ids.empty()) continue;  // looked up for a profile connection, none there
      Difference::Kind kind = Difference::Kind::ExtraConnection;
      // One connection on a pair the profile names was dealt with above. Two or more are doubled,
      // and any on an unnamed pair are extra. Either way one entry covers the pair, with the count
      // in connections.
      if (wanted.count(key)) {
        if (ids.size() < 2) continue;
        kind = Difference::Kind::DoubledConnection;
      }
      Difference extra = connectionDifference(kind, key.first, key.second);
      extra.connections = ids.size();
      differences.push_back(extra);
    }
    return differences;
  });
}

std::string Difference::text() const {
  // Stands in when values is empty, so that value can be a reference in every case, including the
  // kinds that have no values.
  const DifferingValue none;
  const DifferingValue& value = values.empty() ? none : values.front();
  // The arrow is for differences built from a profile connection, where source and target are
  // known. Extra and doubled ones come from a sorted key, which has no direction, so they are
  // shown with a dash.
  const std::string ends = from.name + " -> " + to.name;
  const std::string pair = from.name + " - " + to.name;
  switch (kind) {
    case Kind::MissingComponent:
      return "missing component " + component + ": " + note;
    case Kind::MissingConnection:
      return "missing connection " + ends;
    case Kind::ExtraConnection:
      return "extra connection " + pair;
    case Kind::DoubledConnection:
      return "doubled connection " + pair + " (" + std::to_string(connections) + " connections)";
    case Kind::ConnectionSettings:
      return "connection " + ends + ": " + joinPhrases(values);
    case Kind::Rate:
      return "rate of " + component + " " + value.item + ": " + value.now +
             " (profile: " + value.profile + ")";
    case Kind::Configuration:
      // For a value the profile leaves out, the line reads "(profile: not named, its default 1)",
      // which tells the operator why a value the profile never mentions is listed.
      return "configuration " + component + " " + value.item + ": " + value.now +
             " (profile: " + (value.profileDefault ? "not named, its default " : "") +
             value.profile + ")";
    case Kind::ActiveConfigurationSet:
      return "active configuration set of " + component + ": " + value.now +
             " (profile: " + value.profile + ")";
    case Kind::State:
      return "state of " + component + ": " + value.now + " (expected " + value.profile + ")";
  }
  return "";
}

// Fixed identifiers, as opposed to the sentences of text(). A new kind needs a case in both
// functions, as either returns an empty text for a kind it does not know.
const char* kindName(Difference::Kind kind) {
  switch (kind) {
    case Difference::Kind::MissingComponent:
      return "missingComponent";
    case Difference::Kind::MissingConnection:
      return "missingConnection";
    case Difference::Kind::ExtraConnection:
      return "extraConnection";
    case Difference::Kind::DoubledConnection:
      return "doubledConnection";
    case Difference::Kind::ConnectionSettings:
      return "connectionSettings";
    case Difference::Kind::Rate:
      return "rate";
    case Difference::Kind::Configuration:
      return "configuration";
    case Difference::Kind::ActiveConfigurationSet:
      return "activeConfigurationSet";
    case Difference::Kind::State:
      return "state";
  }
  return "";
}

Result<LoadReport> teardownSystem(Client& client, const rtsprofile::Profile& profile) {
  return capture([&]() -> LoadReport {
    LoadReport report;
    // Missing components are reported, and the connections that can still be seen are removed all
    // the same.
    std::vector<Located> located = locateReporting(client, profile, report);
    RunningConnections running = runningConnections(located);
    for (const auto& connection : profileConnections(profile)) {
      const std::vector<RunningConnection>& between = running[connection.key];
      const RunningConnection* match = profileMatch(connection, between);
      std::vector<RunningConnection> removed;
      // With a match, just that connection goes and others between the same ports stay. Without
      // one, everything joining the two ports is removed, so a connection made by another tool
      // under its own id does not survive.
      if (match)
        removed.push_back(*match);
      else
        removed = between;
      // Inside this loop running is a single connection and hides the map of the same name.
      for (const auto& running : removed) {
        Status done = removeConnection(client, located, connection.key, running.id);
        if (done)
          report.actions.push_back("disconnected " + connection.source + " from " +
                                   connection.target);
        else
          report.failures.push_back("disconnect " + connection.text() + ": " +
                                    done.error().message);
      }
    }
    return report;
  });
}

Result<rtsprofile::Profile> localizeProfile(Client& client, const rtsprofile::Profile& profile,
                                            std::vector<std::string>& notes) {
  return capture([&]() -> rtsprofile::Profile {
    // The caller's profile stays as it is; the paths are changed in this copy.
    rtsprofile::Profile copy = profile;
    std::map<std::string, std::string> pathOf;  // by instance name
    for (auto& component : copy.components) {
      std::string problem;
      std::optional<ComponentRef> ref = locate(client, component, problem);
      // Being found in a naming service is enough here. The component is not asked for a
      // description, so one that does not answer still gets its present path.
      if (ref) {
        component.pathUri = pathUriOf(ref->binding);
      } else {
        if (client.namingServices().empty()) throw Failure("no naming service is given");
        // The path the component would have if it registered on this machine: the first naming
        // service, then for host pc1 and instance A0 "pc1.host_cxt/A0.rtc".
        Binding expected{client.namingServices()[0],
                         thisHostName() + ".host_cxt/" + component.instanceName + ".rtc"};
        component.pathUri = pathUriOf(expected);
        notes.push_back(profileName(component) + " is bound nowhere now (" + problem +
                        "); it gets the path " + component.pathUri);
      }
      // Remembered for the connectors, which repeat the path of the component at each end.
      pathOf[component.instanceName] = component.pathUri;
    }
    auto relocate = [&](rtsprofile::TargetPort& port) {
      auto it = pathOf.find(port.instanceName);
      // An end whose component is not in the profile keeps the path it had.
      if (it != pathOf.end())
        rtsprofile::setProperty(port.properties, "COMPONENT_PATH_ID", it->second);
    };
    for (auto& connector : copy.dataPortConnectors) {
      relocate(connector.source);
      relocate(connector.target);
    }
    for (auto& connector : copy.servicePortConnectors) {
      relocate(connector.source);
      relocate(connector.target);
    }
    copy.updateDate = rtsprofile::nowDate();
    return copy;
  });
}

Result<RunReport> startSystem(Client& client, const rtsprofile::Profile& profile,
                              double timeoutSeconds) {
  return capture([&] {
    // Components the activation order does not name follow it in the profile's order.
    return runInOrder(client, profile, profile.activation, false, Transition::Activate,
                      timeoutSeconds);
  });
}

Result<RunReport> stopSystem(Client& client, const rtsprofile::Profile& profile,
                             double timeoutSeconds) {
  return capture([&] {
    // Components the deactivation order does not name follow it in reverse, so without such an
    // order the system stops in the opposite order of the profile's list.
    return runInOrder(client, profile, profile.deactivation, true, Transition::Deactivate,
                      timeoutSeconds);
  });
}

}  // namespace rtcontrol
