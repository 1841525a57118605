// What every verb works with: the ORB, the naming service, and the components and ports
// it finds there.
#pragma once

#include <string>
#include <vector>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include "CommandLine.h"
#include "RTC.hh"

namespace rtctl {

// "host:port" of the naming service: -n, else corba.nameservers of rtc.conf in the
// working directory (its first entry), else localhost:2809. A missing port is 2809.
std::string namingServiceAddress(const std::string& option, const std::string& rtcConfPath);

// Options for the ORB: where servants listen (loopback when the naming service is on
// loopback, unless --endpoint says otherwise) and room for large images.
std::vector<std::string> orbOptions(const std::string& namingAddress, const std::string& endpoint);

// "NAME:port" split at the last colon.
struct PortAddress {
  std::string component;
  std::string port;
};
PortAddress parsePortAddress(const std::string& text);

// A naming path "a.host_cxt/B0.rtc" as a CosNaming name; an entry without a dot gets
// the kind "rtc" when it is the last one.
CosNaming::Name toNamingName(const std::string& path);
std::string fromNamingName(const CosNaming::Name& name);

struct ComponentEntry {
  std::string path;
  CORBA::Object_var object;
};

class Session {
 public:
  explicit Session(const Invocation& invocation);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  CORBA::ORB_ptr orb() const { return orb_.in(); }
  const std::string& namingAddress() const { return namingAddress_; }

  // The component bound under NAME. A bare name is looked for under this host's context
  // first, then anywhere in the tree when exactly one binding carries it.
  RTC::RTObject_ptr component(const std::string& name);
  // Every binding of kind "rtc" in the tree.
  std::vector<ComponentEntry> components();
  // The port of a component, with its profile; throws with the list of ports when absent.
  RTC::PortService_ptr port(const PortAddress& address, RTC::PortProfile_var& profile);

 private:
  CosNaming::NamingContext_ptr root();
  void collect(CosNaming::NamingContext_ptr context, const std::string& prefix,
               std::vector<ComponentEntry>& found, int depth);

  Invocation invocation_;
  std::string namingAddress_;
  CORBA::ORB_var orb_;
  CosNaming::NamingContext_var root_;
};

// Helpers on the component model.
std::string stateName(RTC::LifeCycleState state);
std::string returnCodeName(RTC::ReturnCode_t code);
RTC::ExecutionContext_ptr firstContext(RTC::RTObject_ptr component, const std::string& name);
std::string anyText(const CORBA::Any& value);
std::string property(const SDOPackage::NVList& list, const std::string& name);
void setProperty(SDOPackage::NVList& list, const std::string& name, const std::string& value);
// Sets each "--prop key=value" of the command line in the connector properties.
void setPropertyOptions(const Invocation& invocation, SDOPackage::NVList& list);

// Turns a CORBA exception into the one line the operator reads.
std::string describeCorbaFailure(const CORBA::Exception& error, const std::string& what);

}  // namespace rtctl
