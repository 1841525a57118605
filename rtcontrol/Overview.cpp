/*
 * Asks running components about themselves over CORBA and copies the answers into plain values. A
 * listing first collects the component references, then runs one summarize per component
 * concurrently, where a failure becomes a state of that component and not an error of the listing.
 * A full description goes from name to reference to describeNow, which makes its calls one after
 * another on a worker thread; there a CORBA exception outside the handling of a connection's peers
 * ends the whole description. Both ways pass the client's look deadline to runConcurrently.
 */
#include "Overview.h"

#include <functional>
#include <optional>
#include <set>

#include "Configuration.h"
#include "CorbaSupport.h"
#include "SDOPackage.hh"

namespace rtcontrol {

namespace {

std::string kindName(RTC::ExecutionKind kind) {
  return kind == RTC::PERIODIC ? "PERIODIC" : kind == RTC::EVENT_DRIVEN ? "EVENT_DRIVEN" : "OTHER";
}

// Names each port of the connector by asking that port for its profile, so one connection can cost
// several remote calls. The port being described is recognised by reference and takes selfName,
// which saves asking it again.
Connection toConnection(const RTC::ConnectorProfile& connector, RTC::PortService_ptr self,
                        const std::string& selfName) {
  Connection connection;
  connection.id = static_cast<const char*>(connector.connector_id);
  connection.name = static_cast<const char*>(connector.name);
  for (CORBA::ULong i = 0; i < connector.ports.length(); ++i) {
    // The placeholder stays when the peer throws. The port is still added, so ports keeps the
    // length and order of the connector's own list.
    std::string name = "(not answering)";
    try {
      if (connector.ports[i]->_is_equivalent(self)) {
        name = selfName;
      } else {
        RTC::PortProfile_var peer = connector.ports[i]->get_port_profile();
        name = static_cast<const char*>(peer->name);
      }
    } catch (const CORBA::Exception&) {}
    connection.ports.push_back(name);
  }
  connection.properties = toNameValues(connector.properties);
  return connection;
}

// Builds on a profile already fetched, connectors included; the further remote calls are those
// toConnection makes to peers. port must be the reference the profile came from, since
// toConnection compares against it.
PortInfo toPortInfo(RTC::PortService_ptr port, const RTC::PortProfile& profile) {
  PortInfo info;
  info.name = static_cast<const char*>(profile.name);
  // Cuts at the first dot: "PairMatcher0.ImgIn_2dcdp" gives "ImgIn_2dcdp". A name without a dot is
  // used whole.
  size_t dot = info.name.find('.');
  info.shortName = dot == std::string::npos ? info.name : info.name.substr(dot + 1);
  info.portType = property(profile.properties, "port.port_type");
  info.dataType = property(profile.properties, "dataport.data_type");
  for (CORBA::ULong k = 0; k < profile.interfaces.length(); ++k) {
    const auto& interface = profile.interfaces[k];
    info.interfaces.push_back({static_cast<const char*>(interface.instance_name),
                               static_cast<const char*>(interface.type_name),
                               interface.polarity == RTC::PROVIDED});
  }
  for (CORBA::ULong k = 0; k < profile.connector_profiles.length(); ++k)
    info.connections.push_back(toConnection(profile.connector_profiles[k], port, info.name));
  info.properties = toNameValues(profile.properties);
  return info;
}

// Does not let CORBA exceptions out, so one dead component cannot spoil a listing. Without details
// it skips the port calls and leaves both counts at -1, which tells "not asked" from a true 0.
ComponentSummary summarize(const ComponentRef& component, bool details) {
  ComponentSummary summary;
  summary.binding = component.binding;
  try {
    RTC::ExecutionContextList_var contexts = component.object->get_owned_contexts();
    // A component without an owned context, or with a nil first one, keeps the state Unknown; its
    // ports are still counted.
    if (contexts->length() > 0 && !CORBA::is_nil(contexts[0])) {
      summary.state = toState(contexts[0]->get_component_state(component.object));
      if (details) summary.rate = contexts[0]->get_rate();
    }
    if (details) {
      RTC::PortServiceList_var ports = component.object->get_ports();
      summary.ports = static_cast<int>(ports->length());
      summary.connections = 0;
      for (CORBA::ULong i = 0; i < ports->length(); ++i) {
        RTC::ConnectorProfileList_var connectors = ports[i]->get_connector_profiles();
        // Counted port by port: three ports holding 2, 0 and 1 connectors give 3.
        summary.connections += static_cast<int>(connectors->length());
      }
    }
  } catch (const CORBA::Exception& error) {
    // A failure at a later call also replaces a state already read, and the counts go back to -1
    // so that no partial sum is shown.
    summary.state = isTimeout(error) ? State::NotAnswering : State::Unreachable;
    summary.ports = summary.connections = -1;
  }
  return summary;
}

}  // namespace

ComponentListing listComponents(Client& client, bool details,
                                const std::vector<std::string>& patterns) {
  ComponentListing listing;
  std::vector<ComponentRef> components;
  if (patterns.empty()) {
    Client::Listing found = client.components();
    components = found.components;
    listing.problems = found.problems;
  } else {
    // Each name on its own, so one that matches nothing leaves the others listed.
    std::set<std::string> seen;
    // Patterns may overlap. The set of full paths keeps a component from being listed twice, and
    // the first pattern that finds it decides its place.
    for (const auto& pattern : patterns) {
      Result<std::vector<ComponentRef>> found = client.findAll({pattern});
      if (!found) {
        listing.problems.push_back(found.error().message);
        continue;
      }
      for (const auto& component : *found)
        if (seen.insert(component.binding.fullPath()).second) components.push_back(component);
    }
  }
  // Every component asked at once, each within the look deadline.
  listing.components.resize(components.size());
  // Each look writes to its own slot of a vector already at full size, so the slots never move and
  // need no lock. i is captured by value because the loop changes it; the other captures refer to
  // locals, so the looks must have ended before this function returns.
  std::vector<std::function<void()>> looks;
  for (size_t i = 0; i < components.size(); ++i)
    looks.push_back([&, i] { listing.components[i] = summarize(components[i], details); });
  runConcurrently(looks, client.lookDeadline());
  return listing;
}

Result<ComponentInfo> describeComponent(Client& client, const ComponentRef& component) {
  // On a thread of its own, so that all its calls together end within the look deadline.
  std::optional<Result<ComponentInfo>> described;
  // described is empty until the worker assigns it, and the line below reads it without a check.
  // This therefore relies on runConcurrently returning only after the assignment.
  runConcurrently({[&] { described = describeNow(client, component); }}, client.lookDeadline());
  return std::move(*described);
}

Result<ComponentInfo> describeNow(Client& client, const ComponentRef& component) {
  const std::string what = component.binding.leaf();
  // info lives inside the lambda, so an exception on the way discards it and a half-filled
  // description is never returned.
  return capture(
      [&]() -> ComponentInfo {
        ComponentInfo info;
        info.binding = component.binding;
        // in() lends the reference without taking a new one; component must outlive these calls.
        RTC::RTObject_ptr object = component.object.in();
        RTC::ComponentProfile_var profile = object->get_component_profile();
        info.instanceName = static_cast<const char*>(profile->instance_name);
        info.typeName = static_cast<const char*>(profile->type_name);
        info.description = static_cast<const char*>(profile->description);
        info.version = static_cast<const char*>(profile->version);
        info.vendor = static_cast<const char*>(profile->vendor);
        info.category = static_cast<const char*>(profile->category);
        info.properties = toNameValues(profile->properties);
        RTC::ExecutionContextList_var contexts = object->get_owned_contexts();
        for (CORBA::ULong i = 0; i < contexts->length(); ++i) {
          // A nil context is skipped but still uses up its index, so handle stays the position in
          // the component's own list: after a nil at 0, the next context has handle 1.
          if (CORBA::is_nil(contexts[i])) continue;
          ExecutionContextInfo context;
          context.handle = i;
          context.kind = kindName(contexts[i]->get_kind());
          context.rate = contexts[i]->get_rate();
          context.running = contexts[i]->is_running();
          context.state = toState(contexts[i]->get_component_state(object));
          info.executionContexts.push_back(context);
        }
        // The first context that was not nil decides; with none the state stays Unknown.
        if (!info.executionContexts.empty()) info.state = info.executionContexts[0].state;
        RTC::PortServiceList_var ports = object->get_ports();
        for (CORBA::ULong i = 0; i < ports->length(); ++i) {
          RTC::PortProfile_var port = ports[i]->get_port_profile();
          info.ports.push_back(toPortInfo(ports[i], port.in()));
        }
        Result<ConfigurationView> configuration = readConfiguration(client, component);
        // An error result here does not fail the description: configurationAvailable stays false
        // and the rest is still returned.
        if (configuration) {
          info.configurationAvailable = true;
          info.activeConfigurationSet = configuration->activeSet;
          info.configurationSets = configuration->sets;
          info.configurationSets.insert(info.configurationSets.end(),
                                        configuration->descriptions.begin(),
                                        configuration->descriptions.end());
        }
        return info;
      },
      what);
}

Result<ComponentInfo> describeComponent(Client& client, const std::string& name) {
  Result<ComponentRef> component = client.find(name);
  if (!component) return component.error();
  return describeComponent(client, *component);
}

}  // namespace rtcontrol
