/*
 * Finds components and ports through the CORBA naming service and turns names, property values and
 * exceptions into text. Constructing a Session settles the naming address and starts the ORB; the
 * service itself is contacted on the first lookup, when root() resolves it and keeps the reference
 * for later calls. A port lookup goes through the component lookup, which tries a direct name
 * first and may fall back to walking the whole tree. CORBA exceptions met during lookups are
 * rethrown as ToolError with a line for the operator. References returned by the public lookups
 * belong to the caller, whereas root() only lends its own.
 */
#include "Session.h"

#include <unistd.h>

#include <fstream>

#include "common/Console.h"

namespace rtctl {

namespace {

const char* const kDefaultPort = "2809";

// Carriage return counts as blank because getline leaves it at the end of each line of a file with
// Windows line ends.
std::string trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

std::string withPort(std::string address) {
  address = trim(address);
  if (address.find(':') == std::string::npos) address += std::string(":") + kDefaultPort;
  return address;
}

// Compares text only and resolves nothing, so another host name that happens to map to loopback is
// not recognised.
bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || host.compare(0, 4, "127.") == 0 || host == "::1" || host == "[::1]";
}

std::string localHostName() {
  char name[256] = {};
  // One byte less than the buffer is offered, so the zero-filled last byte still ends the text if
  // the name is cut short.
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// Text before the last unescaped dot is the id, after it the kind.
CosNaming::NameComponent toComponent(const std::string& text, bool last) {
  CosNaming::NameComponent component;
  // Splitting at the last dot lets an id contain dots: "Pair.Matcher0.rtc" becomes id
  // "Pair.Matcher0" and kind "rtc".
  size_t dot = text.rfind('.');
  if (dot == std::string::npos) {
    component.id = text.c_str();
    // Only the last entry gets the default kind: "host/B0" yields "host" with an empty kind and
    // "B0" with kind "rtc".
    component.kind = last ? "rtc" : "";
  } else {
    // Assigning a const char* to a CORBA string member copies it, so the temporary substring may
    // vanish at the end of the statement.
    component.id = text.substr(0, dot).c_str();
    component.kind = text.substr(dot + 1).c_str();
  }
  return component;
}

}  // namespace

// A configuration file that cannot be opened is no error: the first getline fails and the default
// address is returned.
std::string namingServiceAddress(const std::string& option, const std::string& rtcConfPath) {
  if (!option.empty()) return withPort(option);
  std::ifstream conf(rtcConfPath);
  std::string line;
  while (std::getline(conf, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    // Only the first ':' or '=' ends the key, so a port in the value survives: "corba.nameservers:
    // otherhost:5005" gives the value "otherhost:5005".
    size_t separator = line.find_first_of(":=");
    if (separator == std::string::npos || trim(line.substr(0, separator)) != "corba.nameservers")
      continue;
    std::string first = trim(line.substr(separator + 1));
    first = trim(first.substr(0, first.find(',')));
    // An empty first entry does not end the search; a later corba.nameservers line can still
    // supply the address.
    if (!first.empty()) return withPort(first);
  }
  return std::string("localhost:") + kDefaultPort;
}

std::vector<std::string> orbOptions(const std::string& namingAddress, const std::string& endpoint) {
  std::string listen;
  if (!endpoint.empty()) {
    // An endpoint without a port gets a bare trailing colon, which leaves the choice of port to
    // the ORB.
    listen = "giop:tcp:" + (endpoint.find(':') == std::string::npos ? endpoint + ":" : endpoint);
  } else {
    // Cutting at the last colon removes the port that withPort has made sure is there, leaving the
    // host for the loopback test.
    std::string host = namingAddress.substr(0, namingAddress.rfind(':'));
    listen = isLoopbackHost(host) ? "giop:tcp:127.0.0.1:" : "giop:tcp::";
  }
  // Names and values alternate, as on a command line, and the tests read the endpoint at index 1.
  // The message limit is 256 MiB; the timeouts are in milliseconds, so 5 seconds to connect and 30
  // for a call.
  return {"-ORBendPoint", listen,
          // A set of three 640 x 480 images is 2.7 MB, above omniORB's default of 2 MB.
          "-ORBgiopMaxMsgSize", "268435456",
          // A component that hangs must not hang the tool.
          "-ORBclientConnectTimeOutPeriod", "5000", "-ORBclientCallTimeOutPeriod", "30000"};
}

// Neither side may be empty: a colon at the very start or the very end is refused like a missing
// one.
PortAddress parsePortAddress(const std::string& text) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
    throw UsageError("'" + text + "' is not NAME:port");
  return {text.substr(0, colon), text.substr(colon + 1)};
}

CosNaming::Name toNamingName(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Empty entries are dropped, so "/a//b" gives "a" and "b", and an empty path gives a name of
  // length zero. At the last entry slash becomes the path's size, start moves one past it, and the
  // loop ends.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  CosNaming::Name name;
  // A CORBA sequence has to be given its length before its elements are assigned by index.
  name.length(static_cast<CORBA::ULong>(parts.size()));
  for (size_t i = 0; i < parts.size(); ++i)
    name[static_cast<CORBA::ULong>(i)] = toComponent(parts[i], i + 1 == parts.size());
  return name;
}

// Inverse of toNamingName except for defaults: an empty kind is written without a dot, while "B0"
// comes back as "B0.rtc" because the kind was filled in on the way.
std::string fromNamingName(const CosNaming::Name& name) {
  std::string path;
  for (CORBA::ULong i = 0; i < name.length(); ++i) {
    if (i > 0) path += '/';
    path += static_cast<const char*>(name[i].id);
    if (*name[i].kind) path += std::string(".") + static_cast<const char*>(name[i].kind);
  }
  return path;
}

Session::Session(const Invocation& invocation)
    : invocation_(invocation), namingAddress_(namingServiceAddress(invocation.namingService, "rtc.conf")) {
  // Must outlive the ORB_init call and stay unchanged once argv is filled, since argv holds
  // pointers into these strings.
  std::vector<std::string> options = orbOptions(namingAddress_, invocation.endpoint);
  std::vector<char*> argv;
  static char program[] = "rtctl";
  argv.push_back(program);
  // The reference is essential: a copy per round would leave argv pointing at destroyed strings.
  for (auto& option : options) argv.push_back(option.data());
  int argc = static_cast<int>(argv.size());
  orb_ = CORBA::ORB_init(argc, argv.data());
}

// An exception leaving a destructor would terminate the program, so CORBA failures stop here.
Session::~Session() {
  try {
    orb_->destroy();
  } catch (const CORBA::Exception&) {
    // The process ends anyway.
  }
}

// Resolves the naming service once. A failed attempt leaves root_ nil, so the next call tries
// again. The returned reference is still owned by root_, and callers must not release it.
CosNaming::NamingContext_ptr Session::root() {
  if (CORBA::is_nil(root_)) {
    try {
      CORBA::Object_var object = orb_->string_to_object(("corbaloc::" + namingAddress_ + "/NameService").c_str());
      root_ = CosNaming::NamingContext::_narrow(object);
    } catch (const CORBA::Exception& error) {
      throw ToolError(describeCorbaFailure(error, "naming service at " + namingAddress_));
    }
    // Reached when the address answered but the object there is not a naming context, as _narrow
    // then gives nil instead of throwing.
    if (CORBA::is_nil(root_)) throw ToolError("no naming service at " + namingAddress_);
  }
  return root_.in();
}

// Appends to found every component binding it reaches below context, with prefix put before each
// path. Naming contexts may be bound into one another in a circle, so the depth limit is what
// guarantees an end: the root is depth 0, and contexts are entered down to depth 8.
void Session::collect(CosNaming::NamingContext_ptr context, const std::string& prefix,
                      std::vector<ComponentEntry>& found, int depth) {
  CosNaming::BindingList_var list;
  CosNaming::BindingIterator_var rest;
  context->list(1000, list.out(), rest.out());
  // All bindings are copied out first, so the server's iterator is already destroyed when the
  // recursion starts.
  std::vector<CosNaming::Binding> bindings;
  for (CORBA::ULong i = 0; i < list->length(); ++i) bindings.push_back(list[i]);
  if (!CORBA::is_nil(rest)) {
    CosNaming::BindingList_var more;
    // The list call hands over at most 1000 bindings; the iterator delivers the remainder in
    // batches until next_n returns false.
    while (rest->next_n(1000, more.out()))
      for (CORBA::ULong i = 0; i < more->length(); ++i) bindings.push_back(more[i]);
    rest->destroy();
  }
  for (const auto& binding : bindings) {
    std::string path = prefix + fromNamingName(binding.binding_name);
    const CosNaming::NameComponent& last = binding.binding_name[binding.binding_name.length() - 1];
    if (binding.binding_type == CosNaming::ncontext && depth < 8) {
      try {
        CORBA::Object_var object = context->resolve(binding.binding_name);
        CosNaming::NamingContext_var child = CosNaming::NamingContext::_narrow(object);
        if (!CORBA::is_nil(child)) collect(child, path + "/", found, depth + 1);
      } catch (const CORBA::Exception&) {
        // A context that vanished meanwhile or lives in a dead server holds nothing to list.
      }
    } else if (binding.binding_type == CosNaming::nobject && std::string(last.kind) == "rtc") {
      // Only objects of kind "rtc" arrive here; other bound objects are passed over.
      ComponentEntry entry;
      entry.path = path;
      entry.object = context->resolve(binding.binding_name);
      found.push_back(entry);
    }
  }
}

std::vector<ComponentEntry> Session::components() {
  std::vector<ComponentEntry> found;
  try {
    collect(root(), "", found, 0);
  } catch (const ToolError&) {
    throw;
  } catch (const CORBA::Exception& error) {
    throw ToolError(describeCorbaFailure(error, "naming service at " + namingAddress_));
  }
  return found;
}

// A name with a slash is taken as a full path and resolved as it stands. A bare name such as "B0"
// is first tried as "B0.rtc" in this host's context, and only when that is not found is the whole
// tree searched. The caller owns the returned reference.
RTC::RTObject_ptr Session::component(const std::string& name) {
  CORBA::Object_var object;
  if (name.find('/') != std::string::npos) {
    try {
      object = root()->resolve(toNamingName(name));
    } catch (const CosNaming::NamingContext::NotFound&) {
      throw ToolError(name + " is not in the naming service at " + namingAddress_);
    } catch (const CORBA::Exception& error) {
      throw ToolError(describeCorbaFailure(error, "naming service at " + namingAddress_));
    }
  } else {
    try {
      object = root()->resolve(toNamingName(localHostName() + ".host_cxt/" + name));
    } catch (const CosNaming::NamingContext::NotFound&) {
      // Passing the name through both conversions adds the default kind, so "B0" is compared as
      // "B0.rtc", the form the collected paths have.
      std::string wanted = fromNamingName(toNamingName(name));
      std::vector<ComponentEntry> matches;
      for (auto& entry : components()) {
        // For a path without a slash rfind returns npos, and adding 1 wraps to 0, so the whole
        // path is compared.
        std::string last = entry.path.substr(entry.path.rfind('/') + 1);
        if (last == wanted) matches.push_back(entry);
      }
      if (matches.empty()) throw ToolError(name + " is not in the naming service at " + namingAddress_);
      if (matches.size() > 1)
        throw ToolError(name + " is bound more than once (" + matches[0].path + ", " + matches[1].path +
                        "); give its full path");
      // Assigning one _var to another duplicates the reference, so it stays valid after matches is
      // destroyed.
      object = matches[0].object;
    } catch (const ToolError&) {
      throw;
    } catch (const CORBA::Exception& error) {
      throw ToolError(describeCorbaFailure(error, "naming service at " + namingAddress_));
    }
  }
  RTC::RTObject_var component;
  try {
    // Narrowing may have to ask the remote object for its type, so a component whose program has
    // died can first show up here.
    component = RTC::RTObject::_narrow(object);
  } catch (const CORBA::Exception& error) {
    throw ToolError(describeCorbaFailure(error, name));
  }
  if (CORBA::is_nil(component)) throw ToolError(name + " is not an RT-Component");
  return component._retn();
}

// Fetches profiles one by one until a name fits, and leaves the matching port's profile in the out
// parameter. When it throws, that parameter may hold the profile of a port that did not match.
RTC::PortService_ptr Session::port(const PortAddress& address, RTC::PortProfile_var& profile) {
  RTC::RTObject_var owner = component(address.component);
  std::string names;
  try {
    RTC::PortServiceList_var ports = owner->get_ports();
    for (CORBA::ULong i = 0; i < ports->length(); ++i) {
      profile = ports[i]->get_port_profile();
      std::string name(profile->name);
      // Drops everything up to the first dot, so a port named "B0.out" can be addressed as "out"
      // or in full.
      std::string shortName = name.substr(name.find('.') == std::string::npos ? 0 : name.find('.') + 1);
      // The list releases its references on return, so the caller needs one of its own.
      if (name == address.port || shortName == address.port) return RTC::PortService::_duplicate(ports[i]);
      names += (names.empty() ? "" : ", ") + shortName;
    }
  } catch (const CORBA::Exception& error) {
    throw ToolError(describeCorbaFailure(error, address.component));
  }
  throw ToolError(address.component + " has no port '" + address.port + "' (its ports: " +
                  (names.empty() ? "none" : names) + ")");
}

std::string stateName(RTC::LifeCycleState state) {
  switch (state) {
    case RTC::CREATED_STATE: return "Created";
    case RTC::INACTIVE_STATE: return "Inactive";
    case RTC::ACTIVE_STATE: return "Active";
    case RTC::ERROR_STATE: return "Error";
    default: return "Unknown";
  }
}

std::string returnCodeName(RTC::ReturnCode_t code) {
  static const char* const names[] = {"RTC_OK", "RTC_ERROR", "BAD_PARAMETER", "UNSUPPORTED",
                                      "OUT_OF_RESOURCES", "PRECONDITION_NOT_MET"};
  // The conversion to unsigned turns a negative code into a large number, which the single bound
  // check below then catches.
  unsigned index = static_cast<unsigned>(code);
  return index < 6 ? names[index] : "return code " + std::to_string(index);
}

// Looks only at contexts the component owns, and of those at the first. The caller receives its
// own reference.
RTC::ExecutionContext_ptr firstContext(RTC::RTObject_ptr component, const std::string& name) {
  RTC::ExecutionContextList_var contexts = component->get_owned_contexts();
  if (contexts->length() == 0 || CORBA::is_nil(contexts[0]))
    throw ToolError(name + " has no execution context");
  return RTC::ExecutionContext::_duplicate(contexts[0]);
}

// Each extraction succeeds only when the value holds that very type, so the attempts can be made
// in turn. The extracted string still belongs to the Any and is copied into the result.
std::string anyText(const CORBA::Any& value) {
  const char* text = nullptr;
  if (value >>= text) return text;
  CORBA::Long l;
  CORBA::ULong ul;
  CORBA::Short s;
  CORBA::UShort us;
  CORBA::Double d;
  CORBA::Float f;
  if (value >>= l) return std::to_string(l);
  if (value >>= ul) return std::to_string(ul);
  if (value >>= s) return std::to_string(s);
  if (value >>= us) return std::to_string(us);
  if (value >>= d) return common::format("%g", d);
  if (value >>= f) return common::format("%g", double(f));
  CORBA::Boolean b;
  // Boolean needs this wrapper because the C++ mapping does not guarantee it a type distinct from
  // Char and Octet.
  if (value >>= CORBA::Any::to_boolean(b)) return b ? "true" : "false";
  CORBA::TypeCode_var type = value.type();
  if (type->kind() == CORBA::tk_objref) return "<object reference>";
  return "<" + std::string(type->kind() == CORBA::tk_null ? "empty" : "value") + ">";
}

// An absent property and one holding an empty string both give "", so callers cannot tell them
// apart.
std::string property(const SDOPackage::NVList& list, const std::string& name) {
  for (CORBA::ULong i = 0; i < list.length(); ++i)
    if (name == static_cast<const char*>(list[i].name)) return anyText(list[i].value);
  return "";
}

void setProperty(SDOPackage::NVList& list, const std::string& name, const std::string& value) {
  for (CORBA::ULong i = 0; i < list.length(); ++i)
    if (name == static_cast<const char*>(list[i].name)) {
      list[i].value <<= value.c_str();
      return;
    }
  // The old length is the index of the new element; growing a sequence keeps the elements it
  // already has.
  CORBA::ULong n = list.length();
  list.length(n + 1);
  list[n].name = name.c_str();
  list[n].value <<= value.c_str();
}

void setPropertyOptions(const Invocation& invocation, SDOPackage::NVList& list) {
  for (const std::string& pair : invocation.values("--prop")) {
    // Splitting at the first '=' lets the value contain more of them: "a=b=c" sets a to "b=c".
    // "a=" sets an empty value, "=b" is refused, and for a repeated key the last one wins.
    size_t equals = pair.find('=');
    if (equals == std::string::npos || equals == 0)
      throw UsageError(invocation.verb + ": --prop takes key=value, not '" + pair + "'");
    setProperty(list, pair.substr(0, equals), pair.substr(equals + 1));
  }
}

std::string describeCorbaFailure(const CORBA::Exception& error, const std::string& what) {
  // The checks below compare the bare exception name, such as "TRANSIENT"; a name not listed is
  // shown to the operator as it is.
  std::string kind = error._name();
  if (kind == "TRANSIENT" || kind == "COMM_FAILURE")
    return what + " does not answer (is its program running?)";
  if (kind == "OBJECT_NOT_EXIST") return what + " no longer exists";
  if (kind == "NO_IMPLEMENT") return what + " does not support this operation";
  if (kind == "TIMEOUT") return what + " did not answer in time";
  return what + ": CORBA exception " + kind;
}

}  // namespace rtctl
