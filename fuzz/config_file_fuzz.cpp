// An rtc.conf or a component's configuration file as the manager reads it, then what the
// program takes from it: the merged scopes of a component, its configuration sets with
// variables of the kinds components bind, the active set, the rate and switches, and the
// lists of naming services and endpoints.
#include <sstream>
#include <vector>

#include <coil/Properties.h>
#include <coil/stringutil.h>
#include <rtm/ConfigAdmin.h>

namespace {

struct BoundVariables {
  int integer = 0;
  short small = 0;
  double real = 0.0;
  std::string text;
  std::vector<int> list;
  bool flag = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  coil::Properties config;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  config.load(in);

  // A component's properties: the file's own keys with its scoped keys merged over them.
  coil::Properties props(config);
  const coil::Properties* scoped = config.findNode("Image.Probe");
  if (scoped != nullptr) props << *scoped;

  RTC::ConfigAdmin sets;
  const coil::Properties* conf = props.findNode("conf");
  if (conf != nullptr) sets.loadSets(*conf);
  BoundVariables vars;
  sets.bindParameter("integer", vars.integer, "1");
  sets.bindParameter("small", vars.small, "2");
  sets.bindParameter("real", vars.real, "0.5");
  sets.bindParameter("text", vars.text, "text");
  sets.bindParameter("list", vars.list, "1,2");
  sets.bindParameter("flag", vars.flag, "true");
  const std::string active = props.getProperty("configuration.active_config", "default");
  sets.update(sets.haveConfig(active) ? active.c_str() : "default");
  for (const RTC::ConfigAdmin::ConfigSet& set : sets.getConfigurationSets()) {
    sets.activateConfigurationSet(set.id);
    sets.update();
  }

  double rate = 0.0;
  coil::stringTo(rate, props.getProperty("exec_cxt.periodic.rate").c_str());
  coil::toBool(props.getProperty("naming.enable"), "YES", "NO", true);
  coil::split(props.getProperty("corba.nameservers"), ",", true);
  coil::split(coil::replaceString(props.getProperty("corba.endpoints"), ";", ","), ",", true);
  coil::split(props.getProperty("naming.formats"), ",", true);
  std::ostringstream listing;
  props.list(listing);
  return 0;
}
