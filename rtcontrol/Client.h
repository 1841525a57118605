// The operator's view of a running system: the ORB, the naming services, and the
// components and ports found there. Every action of this library (Overview.h,
// Lifecycle.h, Connections.h, Configuration.h, DataExchange.h, SystemProfile.h) takes a
// Client.
//
// Names of components, wherever a call takes one:
//   PairMatcher0.rtc                          bare: under this host's context
//                                             (<hostname>.host_cxt) of each naming service,
//                                             else anywhere when exactly one binding has it
//   myhost.host_cxt/PairMatcher0.rtc          a path in the naming services
//   /127.0.0.1:2809/myhost.host_cxt/X0.rtc    a full path: naming service, then path
// The kind may be left off ("PairMatcher0" is "PairMatcher0.rtc"). Calls that take
// several components also take wildcards (*, ?, [...]): 'Pair*' matches the leaf names,
// '*/Pair*' the paths, '/host:port/...' the full paths. Ports are named NAME:port, with
// the port's short name ("ImgIn_2dcdp") or its profile name ("PairMatcher0.ImgIn_2dcdp").
//
// A Client may be used from several threads at once. Only one Client should exist at a
// time in a process: they share the process's one ORB, which the last one destroys.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include "Model.h"
#include "RTC.hh"
#include "Result.h"

namespace rtcontrol {

constexpr int kDefaultNamingPort = 2809;
// How long a look at one component or naming service (listing, describing, finding) may
// take before it counts as not answering. Changes of state and connections keep the
// ORB's longer call time-out.
constexpr std::chrono::milliseconds kDefaultLookDeadline{5000};

struct ClientOptions {
  // "host[:port]" each. Empty: defaultNamingServices(rtcConf).
  std::vector<std::string> namingServices;
  // "host[:port]" where the ports the client hosts itself (inject, print) listen. Empty:
  // 127.0.0.1 when every naming service is on loopback, else every interface.
  std::string endpoint;
  std::string rtcConf = "rtc.conf";
  std::chrono::milliseconds lookDeadline = kDefaultLookDeadline;
};

// "host" -> "host:2809"; "host:port" checked. A malformed address (empty host, a port
// that is not a number from 1 to 65535, spaces) is an Error with exit code 2.
Result<std::string> normalizeAddress(const std::string& text);
// "a,b:5000" -> {"a:2809", "b:5000"}.
Result<std::vector<std::string>> parseNamingServices(const std::string& commaList);
// The environment variable RTCTL_NAMESERVERS, else every entry of corba.nameservers in
// the rtc.conf file, else localhost:2809.
Result<std::vector<std::string>> defaultNamingServices(const std::string& rtcConfPath);

// The ORB options the client runs with: its listen endpoint and room for large values.
std::vector<std::string> orbOptions(const std::vector<std::string>& namingServices,
                                    const std::string& endpoint);

// A naming path "a.host_cxt/B0.rtc" as a CosNaming name; an entry without a dot gets the
// kind "rtc" when it is the last one.
CosNaming::Name toNamingName(const std::string& path);
std::string fromNamingName(const CosNaming::Name& name);

// "NAME:port" split at the last colon.
struct PortAddress {
  std::string component;
  std::string port;
};
Result<PortAddress> parsePortAddress(const std::string& text);

// A component found in a naming service.
struct ComponentRef {
  Binding binding;
  RTC::RTObject_var object;
};

// A port of a component, with the profile it answered.
struct PortRef {
  ComponentRef owner;
  std::string text;  // as the caller named it
  RTC::PortService_var port;
  RTC::PortProfile_var profile;
  std::string name() const;      // profile name "Owner0.port"
  std::string portType() const;  // "DataInPort", "DataOutPort", "CorbaPort"
  std::string dataType() const;
};

class Client {
 public:
  static Result<std::unique_ptr<Client>> open(const ClientOptions& options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  CORBA::ORB_ptr orb() const { return orb_.in(); }
  const std::vector<std::string>& namingServices() const { return namingServices_; }
  std::chrono::milliseconds lookDeadline() const { return lookDeadline_; }

  // Every binding of kind "rtc" in every naming service, in naming-service order, then by
  // path. Naming services that cannot be listed are named in `problems` (one line each).
  // The naming services are asked at once, each within the look deadline.
  struct Listing {
    std::vector<ComponentRef> components;
    std::vector<std::string> problems;
  };
  Listing components();
  // The same for one naming service, on the calling thread (without a deadline of its own).
  Listing componentsIn(const std::string& namingService);

  // One component by name (see above); wildcards are refused here.
  Result<ComponentRef> find(const std::string& name);
  // Components by names and patterns, each once, in the order named; a pattern that
  // matches nothing or a name that is not bound is an error.
  Result<std::vector<ComponentRef>> findAll(const std::vector<std::string>& namesOrPatterns);
  // A port of a component; an error lists the component's ports when it has none so named.
  Result<PortRef> findPort(const std::string& portAddress);
  Result<PortRef> findPort(const ComponentRef& owner, const std::string& portName);

  // The naming tree of each naming service.
  std::vector<NamingTree> trees();

  // Removes a binding whose object no longer answers; one that answers is refused unless
  // force is set.
  Status unbind(const std::string& name, bool force);

  // The root context of a naming service (resolved once, then kept). Throws Failure
  // naming whether the address does not resolve or the service does not answer.
  CosNaming::NamingContext_ptr root(const std::string& namingService);

 private:
  Client(std::vector<std::string> namingServices, CORBA::ORB_ptr orb,
         std::chrono::milliseconds lookDeadline);
  void collect(CosNaming::NamingContext_ptr context, const std::string& namingService,
               const std::string& prefix, std::vector<ComponentRef>& found, int depth);
  ComponentRef resolveIn(const std::string& namingService, const std::string& path);

  std::vector<std::string> namingServices_;
  CORBA::ORB_var orb_;
  std::chrono::milliseconds lookDeadline_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, CosNaming::NamingContext_var>> roots_;
};

// Whether a name holds a wildcard.
bool isPattern(const std::string& name);

}  // namespace rtcontrol
