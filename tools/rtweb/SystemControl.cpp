#include "SystemControl.h"

#include <algorithm>

#include "SDOPackage.hh"
#include "Verbs.h"

namespace rtweb {

namespace {

using nlohmann::json;

using VerbFunction = int (*)(rtctl::Session&, const rtctl::Invocation&);

VerbFunction verbFunction(const std::string& verb) {
  static const std::map<std::string, VerbFunction> table = {
      {"con", rtctl::runCon},           {"discon", rtctl::runDiscon},   {"act", rtctl::runLifecycle},
      {"deact", rtctl::runLifecycle},   {"reset", rtctl::runLifecycle}, {"exit", rtctl::runLifecycle},
      {"conf", rtctl::runConf},
  };
  auto found = table.find(verb);
  if (found == table.end()) throw rtctl::ToolError("unknown action '" + verb + "'");
  return found->second;
}

std::string shortPortName(const std::string& name) {
  size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

std::string portKind(const std::string& type) {
  if (type == "DataInPort") return "in";
  if (type == "DataOutPort") return "out";
  return "service";
}

json nvListJson(const SDOPackage::NVList& list) {
  json object = json::object();
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    std::string name(list[i].name);
    std::string value = rtctl::anyText(list[i].value);
    // References and IORs mean nothing to the operator and are long.
    if (value.compare(0, 4, "IOR:") == 0 || value == "<object reference>") continue;
    object[name] = value;
  }
  return object;
}

struct KnownPort {
  RTC::PortService_var reference;
  std::string component;  // naming path
  std::string port;       // short name
};

json configurationJson(RTC::RTObject_ptr component) {
  json configuration = {{"active", ""}, {"sets", json::array()}};
  try {
    SDOPackage::Configuration_var admin = component->get_configuration();
    SDOPackage::ConfigurationSetList_var sets = admin->get_configuration_sets();
    try {
      SDOPackage::ConfigurationSet_var active = admin->get_active_configuration_set();
      configuration["active"] = static_cast<const char*>(active->id);
    } catch (const SDOPackage::NotAvailable&) {
    }
    for (CORBA::ULong i = 0; i < sets->length(); ++i) {
      json values = json::array();
      const auto& data = sets[i].configuration_data;
      for (CORBA::ULong k = 0; k < data.length(); ++k)
        values.push_back({{"name", static_cast<const char*>(data[k].name)}, {"value", rtctl::anyText(data[k].value)}});
      configuration["sets"].push_back({{"id", static_cast<const char*>(sets[i].id)}, {"values", values}});
    }
  } catch (const CORBA::Exception&) {
    configuration["error"] = "configuration not available";
  }
  return configuration;
}

}  // namespace

SystemControl::SystemControl(const std::string& namingServices)
    : base_([&] {
        rtctl::Invocation invocation;
        invocation.namingService = namingServices;
        return invocation;
      }()),
      namingServices_(rtctl::namingServiceAddress(namingServices, "rtc.conf")),
      session_(base_) {}

int SystemControl::run(const std::string& verb, const std::vector<std::string>& operands,
                       const std::map<std::string, std::vector<std::string>>& options) {
  rtctl::Invocation invocation = base_;
  invocation.verb = verb;
  invocation.operands = operands;
  invocation.options = options;
  std::lock_guard<std::mutex> lock(mutex_);
  return verbFunction(verb)(session_, invocation);
}

void SystemControl::lifecycle(const std::string& verb, const std::vector<std::string>& components) {
  if (verb != "act" && verb != "deact" && verb != "reset" && verb != "exit")
    throw rtctl::ToolError("unknown lifecycle action '" + verb + "'");
  if (components.empty()) throw rtctl::ToolError(verb + ": no component named");
  if (run(verb, components) != 0)
    throw rtctl::ToolError(verb + " failed for " + std::string(components.size() == 1 ? components[0] : "some components") +
                           " (the state shows which)");
}

void SystemControl::connect(const std::string& from, const std::string& to,
                            const std::vector<std::string>& properties) {
  std::map<std::string, std::vector<std::string>> options;
  if (!properties.empty()) options["--prop"] = properties;
  run("con", {from, to}, options);
}

void SystemControl::disconnect(const std::string& from, const std::string& to) { run("discon", {from, to}); }

void SystemControl::setConfiguration(const std::string& component, const std::string& setId,
                                     const std::string& key, const std::string& value) {
  std::map<std::string, std::vector<std::string>> options;
  if (!setId.empty()) options["--set"] = {setId};
  run("conf", {component, "set", key, value}, options);
}

void SystemControl::activateConfigurationSet(const std::string& component, const std::string& setId) {
  if (setId.empty()) throw rtctl::ToolError("no configuration set named");
  run("conf", {component}, {{"--set", {setId}}});
}

json SystemControl::snapshot() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<rtctl::ComponentEntry> entries = session_.components();
  std::sort(entries.begin(), entries.end(),
            [](const rtctl::ComponentEntry& a, const rtctl::ComponentEntry& b) { return a.path < b.path; });
  json components = json::array();
  std::vector<KnownPort> known;
  std::vector<std::pair<RTC::ConnectorProfile, std::string>> connectors;  // with the owner's path
  for (auto& entry : entries) {
    json component = {{"path", entry.path}, {"state", "Unreachable"}, {"ports", json::array()}};
    std::string last = entry.path.substr(entry.path.rfind('/') + 1);
    component["name"] = last.substr(0, last.rfind('.'));
    try {
      RTC::RTObject_var object = RTC::RTObject::_unchecked_narrow(entry.object);
      RTC::ComponentProfile_var profile = object->get_component_profile();
      component["name"] = static_cast<const char*>(profile->instance_name);
      component["type"] = static_cast<const char*>(profile->type_name);
      component["vendor"] = static_cast<const char*>(profile->vendor);
      component["category"] = static_cast<const char*>(profile->category);
      component["version"] = static_cast<const char*>(profile->version);
      component["description"] = static_cast<const char*>(profile->description);
      try {
        RTC::ExecutionContext_var context = rtctl::firstContext(object, entry.path);
        component["state"] = rtctl::stateName(context->get_component_state(object));
        component["rate"] = context->get_rate();
      } catch (const rtctl::ToolError&) {
        component["state"] = "Unknown";
      }
      RTC::PortServiceList_var ports = object->get_ports();
      for (CORBA::ULong i = 0; i < ports->length(); ++i) {
        RTC::PortProfile_var port = ports[i]->get_port_profile();
        std::string shortName = shortPortName(static_cast<const char*>(port->name));
        json portJson = {{"name", shortName},
                         {"kind", portKind(rtctl::property(port->properties, "port.port_type"))},
                         {"dataType", rtctl::property(port->properties, "dataport.data_type")},
                         {"subscriptions", rtctl::property(port->properties, "dataport.subscription_type")},
                         {"interfaceTypes", rtctl::property(port->properties, "dataport.interface_type")},
                         {"interfaces", json::array()}};
        for (CORBA::ULong k = 0; k < port->interfaces.length(); ++k) {
          const auto& interface = port->interfaces[k];
          portJson["interfaces"].push_back({{"name", static_cast<const char*>(interface.instance_name)},
                                            {"type", static_cast<const char*>(interface.type_name)},
                                            {"polarity", interface.polarity == RTC::PROVIDED ? "provided" : "required"}});
        }
        component["ports"].push_back(portJson);
        known.push_back({RTC::PortService::_duplicate(ports[i]), entry.path, shortName});
        for (CORBA::ULong k = 0; k < port->connector_profiles.length(); ++k)
          connectors.emplace_back(port->connector_profiles[k], entry.path);
      }
      component["configuration"] = configurationJson(object);
    } catch (const CORBA::Exception&) {
      component["state"] = "Unreachable";
    }
    components.push_back(component);
  }

  json connections = json::array();
  std::vector<std::string> seen;
  for (auto& [connector, owner] : connectors) {
    std::string id(connector.connector_id);
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    json ends = json::array();
    for (CORBA::ULong i = 0; i < connector.ports.length(); ++i) {
      json end = nullptr;
      for (auto& port : known)
        if (connector.ports[i]->_is_equivalent(port.reference)) end = {{"component", port.component}, {"port", port.port}};
      ends.push_back(end);
    }
    // Connections with a port outside the known components (a tool's own) are not drawn.
    if (ends.size() != 2 || ends[0].is_null() || ends[1].is_null()) continue;
    seen.push_back(id);
    connections.push_back({{"id", id},
                           {"name", static_cast<const char*>(connector.name)},
                           {"from", ends[0]},
                           {"to", ends[1]},
                           {"properties", nvListJson(connector.properties)}});
  }
  return {{"namingServices", namingServices_}, {"components", components}, {"connections", connections}};
}

}  // namespace rtweb
