/*
 * Finds components and their ports through one or more CORBA naming services. Client::open settles
 * the service addresses and starts the ORB; root turns an address into a naming context and caches
 * it, and the lookups, listings and unbind start from such contexts. Questions to several services
 * run concurrently, with a slot for each service, and the answers are merged afterwards in the
 * order of namingServices_. Inside, failures travel as exceptions; the public calls turn them into
 * a Result or, for listings, into text kept per service.
 */
#include "Client.h"

#include <fnmatch.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include "CorbaSupport.h"

namespace rtcontrol {

namespace {

std::string trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// Keeps empty parts, so "a,,b" gives three parts and an empty text gives one. Both callers drop
// the empty ones themselves.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Cuts at the last colon, so the colons inside "[::1]:2809" survive and the host is "[::1]". Text
// without a colon comes back whole.
std::string hostOf(const std::string& address) { return address.substr(0, address.rfind(':')); }

bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || host.compare(0, 4, "127.") == 0 || host == "::1" || host == "[::1]";
}

std::string localHostName() {
  char name[256] = {};
  // One byte of the zeroed buffer is held back, so the name stays terminated even if the system
  // cuts a long one short.
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// Text before the last dot is the id, after it the kind.
CosNaming::NameComponent toNameComponent(const std::string& text, bool last) {
  CosNaming::NameComponent component;
  size_t dot = text.rfind('.');
  if (dot == std::string::npos) {
    component.id = text.c_str();
    // The last part of a path gets the kind "rtc" when it has none, while parts before it get an
    // empty kind: "cell/Arm0" means Arm0.rtc inside the context cell.
    component.kind = last ? "rtc" : "";
  } else {
    component.id = text.substr(0, dot).c_str();
    component.kind = text.substr(dot + 1).c_str();
  }
  return component;
}

// The round trip drops empty parts and adds the default kind, so "cell//Arm0" becomes
// "cell/Arm0.rtc", the form in which collect writes paths. Without it, comparing a typed name with
// a listed one would fail.
std::string canonicalPath(const std::string& path) { return fromNamingName(toNamingName(path)); }

std::string joinList(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

bool matches(const std::string& pattern, const std::string& text, int flags) {
  return fnmatch(pattern.c_str(), text.c_str(), flags) == 0;
}

// Whether a component matches a pattern, by full path, path or leaf name as the pattern
// is written.
bool patternMatches(const std::string& pattern, const Binding& binding) {
  if (pattern[0] == '/') return matches(pattern, binding.fullPath(), FNM_PATHNAME);
  if (pattern.find('/') != std::string::npos) return matches(pattern, binding.path, FNM_PATHNAME);
  if (matches(pattern, binding.leaf(), 0)) return true;
  // A leaf pattern without a dot gets a second try with the default kind, so "Arm?" finds
  // "Arm0.rtc". A pattern that holds a dot is taken as written.
  return pattern.find('.') == std::string::npos && matches(pattern + ".rtc", binding.leaf(), 0);
}

}  // namespace

Result<std::string> normalizeAddress(const std::string& given) {
  std::string text = trim(given);
  auto malformed = [&](const std::string& why) {
    return Error{"'" + given + "' is not a naming service address host[:port] (" + why + ")", 2};
  };
  if (text.empty()) return malformed("empty");
  if (text.find_first_of(" \t/") != std::string::npos)
    return malformed("it holds a space or a slash");
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return text + ":" + std::to_string(kDefaultNamingPort);
  std::string host = text.substr(0, colon), port = text.substr(colon + 1);
  if (host.empty()) return malformed("no host");
  // strtol would accept signs and leading spaces, so digits alone are let through, and at most
  // five of them so that the number cannot overflow. "99999" passes here and is refused by the
  // range check below.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    return malformed("the port is not a number");
  long number = std::strtol(port.c_str(), nullptr, 10);
  if (number < 1 || number > 65535) return malformed("the port is not from 1 to 65535");
  // Writing the number back drops leading zeros: "robot:02809" becomes "robot:2809". Equal
  // addresses thus become equal strings, which the duplicate test in parseNamingServices and the
  // cache in root compare.
  return host + ":" + std::to_string(number);
}

Result<std::vector<std::string>> parseNamingServices(const std::string& commaList) {
  std::vector<std::string> addresses;
  for (const std::string& part : split(commaList, ',')) {
    if (trim(part).empty()) continue;
    Result<std::string> address = normalizeAddress(part);
    if (!address) return address.error();
    // Compares the normalized forms, so a host given once without a port and once with the default
    // port counts once, at its first position.
    if (std::find(addresses.begin(), addresses.end(), *address) == addresses.end())
      addresses.push_back(*address);
  }
  if (addresses.empty()) return Error{"no naming service given in '" + commaList + "'", 2};
  return addresses;
}

// The environment variable goes first, then the first corba.nameservers line with a value, then
// localhost. A blank variable or value counts as not set, but a malformed one is returned as an
// error and does not fall through to the next source. A configuration file that cannot be opened
// yields no lines, which leads to localhost.
Result<std::vector<std::string>> defaultNamingServices(const std::string& rtcConfPath) {
  if (const char* environment = std::getenv("RTCTL_NAMESERVERS"))
    if (!trim(environment).empty()) return parseNamingServices(environment);
  std::ifstream conf(rtcConfPath);
  std::string line;
  while (std::getline(conf, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first ':' or '=', so colons in the value stay: "corba.nameservers: robot:2809"
    // gives the value "robot:2809".
    size_t separator = line.find_first_of(":=");
    if (separator == std::string::npos || trim(line.substr(0, separator)) != "corba.nameservers")
      continue;
    std::string value = trim(line.substr(separator + 1));
    if (!value.empty()) return parseNamingServices(value);
  }
  return std::vector<std::string>{"localhost:" + std::to_string(kDefaultNamingPort)};
}

std::vector<std::string> orbOptions(const std::vector<std::string>& namingServices,
                                    const std::string& endpoint) {
  std::string listen;
  if (!endpoint.empty()) {
    // An endpoint without a colon gets one at its end, which leaves the port to the ORB: "robot"
    // becomes "giop:tcp:robot:".
    listen = "giop:tcp:" + (endpoint.find(':') == std::string::npos ? endpoint + ":" : endpoint);
  } else {
    // When all services are on this machine, the ORB listens on the loopback interface alone. A
    // single other address switches it to all interfaces, since components elsewhere could not
    // call back to a loopback endpoint.
    bool loopback =
        std::all_of(namingServices.begin(), namingServices.end(),
                    [](const std::string& address) { return isLoopbackHost(hostOf(address)); });
    listen = loopback ? "giop:tcp:127.0.0.1:" : "giop:tcp::";
  }
  // Option names and values alternate, so they must be added in pairs. The message limit is 256
  // MiB (268435456 bytes), and the two periods are in milliseconds: 5 s to connect and 30 s for a
  // call.
  return {"-ORBendPoint", listen,
          // A set of three 640 x 480 images is 2.7 MB, above omniORB's default of 2 MB.
          "-ORBgiopMaxMsgSize", "268435456",
          // A component that hangs must not hang the tool.
          "-ORBclientConnectTimeOutPeriod", "5000", "-ORBclientCallTimeOutPeriod", "30000",
          // Looks at components bound their calls with a deadline per thread (CallDeadline).
          "-ORBsupportPerThreadTimeOut", "1"};
}

// Empty parts are left out, so leading, doubled and trailing slashes make no difference. An empty
// path gives a name of length zero.
CosNaming::Name toNamingName(const std::string& path) {
  std::vector<std::string> parts;
  for (const std::string& part : split(path, '/'))
    if (!part.empty()) parts.push_back(part);
  CosNaming::Name name;
  name.length(static_cast<CORBA::ULong>(parts.size()));
  for (size_t i = 0; i < parts.size(); ++i)
    name[static_cast<CORBA::ULong>(i)] = toNameComponent(parts[i], i + 1 == parts.size());
  return name;
}

std::string fromNamingName(const CosNaming::Name& name) {
  std::string path;
  for (CORBA::ULong i = 0; i < name.length(); ++i) {
    if (i > 0) path += '/';
    path += static_cast<const char*>(name[i].id);
    // The dot is written just for a non-empty kind, so a context without a kind reads "cell" and
    // not "cell.".
    if (*name[i].kind) path += std::string(".") + static_cast<const char*>(name[i].kind);
  }
  return path;
}

// The last colon separates the port, because a full path has a colon of its own:
// "/robot:2809/Arm0.rtc:in" splits before "in". A slash after that colon means that it belongs to
// the host and no port was given; a slash right before it means an empty component name, as in
// "cell/:in".
Result<PortAddress> parsePortAddress(const std::string& text) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() ||
      text[colon - 1] == '/' || text.find('/', colon) != std::string::npos)
    return Error{"'" + text + "' is not NAME:port", 2};
  return PortAddress{text.substr(0, colon), text.substr(colon + 1)};
}

bool isPattern(const std::string& name) { return name.find_first_of("*?[") != std::string::npos; }

std::string PortRef::name() const { return static_cast<const char*>(profile->name); }
std::string PortRef::portType() const { return property(profile->properties, "port.port_type"); }
std::string PortRef::dataType() const {
  return property(profile->properties, "dataport.data_type");
}

Result<std::unique_ptr<Client>> Client::open(const ClientOptions& options) {
  std::vector<std::string> namingServices;
  // Addresses in the options replace the defaults and are not added to them. A malformed one ends
  // the call before an ORB is started.
  if (options.namingServices.empty()) {
    Result<std::vector<std::string>> defaults = defaultNamingServices(options.rtcConf);
    if (!defaults) return defaults.error();
    namingServices = *defaults;
  } else {
    for (const auto& given : options.namingServices) {
      Result<std::string> address = normalizeAddress(given);
      if (!address) return address.error();
      namingServices.push_back(*address);
    }
  }
  return capture(
      [&]() -> std::unique_ptr<Client> {
        std::vector<std::string> args = orbOptions(namingServices, options.endpoint);
        // argv points into the strings of args, so args must stay alive and unchanged until
        // ORB_init returns. The program name is a writable array because ORB_init takes non-const
        // char pointers.
        std::vector<char*> argv;
        static char program[] = "rtcontrol";
        argv.push_back(program);
        for (auto& arg : args) argv.push_back(arg.data());
        int argc = static_cast<int>(argv.size());
        CORBA::ORB_var orb = CORBA::ORB_init(argc, argv.data());
        return std::unique_ptr<Client>(new Client(namingServices, orb, options.lookDeadline));
      },
      "the ORB");
}

// Takes a reference of its own with _duplicate, since the _var in open releases the one it holds
// when that scope ends.
Client::Client(std::vector<std::string> namingServices, CORBA::ORB_ptr orb,
               std::chrono::milliseconds lookDeadline)
    : namingServices_(std::move(namingServices)),
      orb_(CORBA::ORB::_duplicate(orb)),
      lookDeadline_(lookDeadline) {}

// Destroying the ORB ends the use of the object references obtained through it, so a ComponentRef
// or PortRef must not be called on after its Client is gone. CORBA exceptions stop here because a
// destructor must not throw.
Client::~Client() {
  try {
    orb_->destroy();
  } catch (const CORBA::Exception&) {
    // The process ends anyway.
  }
}

// Returns a reference the caller owns, which is why callers put it in a _var. The mutex guards the
// cache but is not held while the network is used, so a slow service does not hold up looks at the
// others. Two threads that miss together both add an entry, and later calls take the first.
// Failures are not cached, so the next call tries again.
CosNaming::NamingContext_ptr Client::root(const std::string& namingService) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : roots_)
      if (entry.first == namingService) return CosNaming::NamingContext::_duplicate(entry.second);
  }
  std::string host = hostOf(namingService);
  // getaddrinfo wants an IPv6 address without its brackets, so "[::1]" is looked up as "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The addresses found are not used. The lookup is there so that a mistyped host gets its own
  // message instead of looking like a service that does not answer.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
    throw Failure("naming service address " + namingService + ": the host '" + host +
                  "' does not resolve");
  freeaddrinfo(found);
  CosNaming::NamingContext_var context;
  try {
    // Creating the reference and narrowing it share one try block, because _narrow may have to ask
    // the server for the object's type and can fail like any other remote call.
    CORBA::Object_var object =
        orb_->string_to_object(("corbaloc::" + namingService + "/NameService").c_str());
    context = CosNaming::NamingContext::_narrow(object);
  } catch (const CORBA::TRANSIENT&) {
    throw Failure("the naming service at " + namingService +
                  " does not answer (is it running there?)");
  } catch (const CORBA::COMM_FAILURE&) {
    throw Failure("the naming service at " + namingService +
                  " does not answer (is it running there?)");
  } catch (const CORBA::Exception& error) {
    throw Failure(describeCorbaFailure(error, "the naming service at " + namingService));
  }
  // A nil context without an exception means that the object reached is not a naming context.
  if (CORBA::is_nil(context)) throw Failure("no naming service at " + namingService);
  std::lock_guard<std::mutex> lock(mutex_);
  roots_.emplace_back(namingService, CosNaming::NamingContext::_duplicate(context));
  return context._retn();
}

namespace {

std::vector<CosNaming::Binding> listBindings(CosNaming::NamingContext_ptr context) {
  CosNaming::BindingList_var list;
  CosNaming::BindingIterator_var rest;
  // The first 1000 bindings come back directly and the rest through an iterator, which is nil if
  // there is no rest. With 2500 bindings, next_n then delivers 1000 and 500 before it returns
  // false.
  context->list(1000, list.out(), rest.out());
  std::vector<CosNaming::Binding> bindings;
  for (CORBA::ULong i = 0; i < list->length(); ++i) bindings.push_back(list[i]);
  if (!CORBA::is_nil(rest)) {
    CosNaming::BindingList_var more;
    while (rest->next_n(1000, more.out()))
      for (CORBA::ULong i = 0; i < more->length(); ++i) bindings.push_back(more[i]);
    // The iterator is an object in the naming service; releasing the local reference alone would
    // leave it there.
    rest->destroy();
  }
  return bindings;
}

// Nil stands for a failed call as well as for an object that is not a naming context. Both tree
// walks skip a nil child, so a context that cannot be resolved does not fail the whole listing.
// The caller owns the reference returned.
CosNaming::NamingContext_ptr childContext(CosNaming::NamingContext_ptr context,
                                          const CosNaming::Binding& binding) {
  try {
    CORBA::Object_var object = context->resolve(binding.binding_name);
    return CosNaming::NamingContext::_narrow(object);
  } catch (const CORBA::Exception&) {
    // A context that vanished meanwhile or lives in a dead server holds nothing to list.
    return CosNaming::NamingContext::_nil();
  }
}

// Naming contexts can be bound inside one another in a circle, so the walks need a limit to end.
// The root has depth 0 and contexts at depths 0 to 7 are descended from, so at most nine levels
// are listed.
constexpr int kMaxDepth = 8;

void collectTree(CosNaming::NamingContext_ptr context, std::vector<NamingNode>& nodes, int depth) {
  for (const auto& binding : listBindings(context)) {
    NamingNode node;
    node.name = fromNamingName(binding.binding_name);
    node.context = binding.binding_type == CosNaming::ncontext;
    if (node.context && depth < kMaxDepth) {
      CosNaming::NamingContext_var child = childContext(context, binding);
      if (!CORBA::is_nil(child)) collectTree(child, node.children, depth + 1);
    }
    // Added after the descent, so the copy includes the children. A context at the depth limit
    // still appears, but without children.
    nodes.push_back(node);
  }
  std::sort(nodes.begin(), nodes.end(),
            [](const NamingNode& a, const NamingNode& b) { return a.name < b.name; });
}

}  // namespace

void Client::collect(CosNaming::NamingContext_ptr context, const std::string& namingService,
                     const std::string& prefix, std::vector<ComponentRef>& found, int depth) {
  for (const auto& binding : listBindings(context)) {
    std::string path = prefix + fromNamingName(binding.binding_name);
    // The kind of the last component tells components from other objects: just objects of kind
    // "rtc" are collected. A context at the depth limit fails both conditions and is passed over.
    const CosNaming::NameComponent& last = binding.binding_name[binding.binding_name.length() - 1];
    if (binding.binding_type == CosNaming::ncontext && depth < kMaxDepth) {
      CosNaming::NamingContext_var child = childContext(context, binding);
      if (!CORBA::is_nil(child)) collect(child, namingService, path + "/", found, depth + 1);
    } else if (binding.binding_type == CosNaming::nobject && std::string(last.kind) == "rtc") {
      ComponentRef entry;
      entry.binding = {namingService, path};
      // An exception from this resolve is not caught here. It ends the walk, and componentsIn then
      // reports the whole service as a problem.
      CORBA::Object_var object = context->resolve(binding.binding_name);
      // The unchecked narrow makes no remote call, so a component whose process is dead is still
      // listed. Its failure shows at the first call made on it.
      entry.object = RTC::RTObject::_unchecked_narrow(object);
      found.push_back(entry);
    }
  }
}

// A service gives either its full listing or a problem: on failure the components gathered so far
// are cleared, so that a partial list is not taken for a complete one.
Client::Listing Client::componentsIn(const std::string& namingService) {
  Listing listing;
  try {
    CosNaming::NamingContext_var context = root(namingService);
    collect(context, namingService, "", listing.components, 0);
  } catch (const Failure& failure) {
    listing.problems.push_back(failure.what());
    listing.components.clear();
  } catch (const CORBA::Exception& error) {
    listing.problems.push_back(
        describeCorbaFailure(error, "the naming service at " + namingService));
    listing.components.clear();
  }
  std::sort(listing.components.begin(), listing.components.end(),
            [](const ComponentRef& a, const ComponentRef& b) {
              return a.binding.path < b.binding.path;
            });
  return listing;
}

Client::Listing Client::components() {
  // Sized before the looks start, so each look writes to its own element without a lock and the
  // vector does not move. The merge follows the order of the services, so components are sorted by
  // path within a service, not across all of them.
  std::vector<Listing> each(namingServices_.size());
  std::vector<std::function<void()>> looks;
  for (size_t i = 0; i < namingServices_.size(); ++i)
    looks.push_back([this, i, &each] { each[i] = componentsIn(namingServices_[i]); });
  runConcurrently(looks, lookDeadline_);
  Listing listing;
  for (auto& one : each) {
    listing.components.insert(listing.components.end(), one.components.begin(),
                              one.components.end());
    listing.problems.insert(listing.problems.end(), one.problems.begin(), one.problems.end());
  }
  return listing;
}

// Lets CORBA exceptions through, because find gives them different meanings for a full path and
// for a search. The canonical path makes fullPath agree with that of a listed component, which
// findAll relies on to drop duplicates.
ComponentRef Client::resolveIn(const std::string& namingService, const std::string& path) {
  CosNaming::NamingContext_var context = root(namingService);
  CORBA::Object_var object = context->resolve(toNamingName(path));
  ComponentRef entry;
  entry.binding = {namingService, canonicalPath(path)};
  entry.object = RTC::RTObject::_unchecked_narrow(object);
  return entry;
}

// A full path asks the one service it names; any other name is put to all configured services. A
// bare name is first tried in this host's context, and if no service has it there, among all
// listed components. A hit in the host's context ends the search, so a component of the same name
// in another context is then not considered.
Result<ComponentRef> Client::find(const std::string& name) {
  return capture(
      [&]() -> ComponentRef {
        if (name.empty()) throw RequestError("an empty component name");
        if (isPattern(name))
          throw RequestError("'" + name + "' is a pattern; name one component here");
        if (name[0] == '/') {
          size_t slash = name.find('/', 1);
          // Both the address and a path behind it are required: "/robot:2809" and "/robot:2809/"
          // are refused.
          if (slash == std::string::npos || slash + 1 >= name.size())
            throw RequestError("'" + name + "' is not a full path /host:port/context/Name.rtc");
          std::string namingService = take(normalizeAddress(name.substr(1, slash - 1)));
          try {
            return resolveIn(namingService, name.substr(slash + 1));
          } catch (const CosNaming::NamingContext::NotFound&) {
            throw Failure(name + " is not bound in the naming service at " + namingService);
          } catch (const CosNaming::NamingContext::InvalidName&) {
            throw RequestError("'" + name + "' is not a naming path");
          }
        }
        bool bare = name.find('/') == std::string::npos;
        std::string path = bare ? localHostName() + ".host_cxt/" + name : name;
        // Every naming service asked at once; what each said is kept in its own slot.
        struct Answer {
          std::optional<ComponentRef> found;
          std::string problem;
          bool invalidName = false;
        };
        std::vector<Answer> answers(namingServices_.size());
        std::vector<std::function<void()>> looks;
        for (size_t i = 0; i < namingServices_.size(); ++i)
          looks.push_back([&, i] {
            const std::string& namingService = namingServices_[i];
            // NotFound leaves the slot untouched, because absence from one service is an ordinary
            // answer when several are asked. The other outcomes are stored and judged after all
            // the looks, in the calling thread.
            try {
              answers[i].found = resolveIn(namingService, path);
            } catch (const CosNaming::NamingContext::NotFound&) {
            } catch (const CosNaming::NamingContext::InvalidName&) {
              answers[i].invalidName = true;
            } catch (const Failure& failure) {
              answers[i].problem = failure.what();
            } catch (const CORBA::Exception& error) {
              answers[i].problem =
                  describeCorbaFailure(error, "the naming service at " + namingService);
            }
          });
        runConcurrently(looks, lookDeadline_);
        std::vector<std::string> problems;
        std::vector<ComponentRef> found;
        for (const auto& answer : answers) {
          // Whether a path is valid depends on its text and not on the service, so one such answer
          // is enough to refuse the name.
          if (answer.invalidName) throw RequestError("'" + name + "' is not a naming path");
          if (answer.found) found.push_back(*answer.found);
          if (!answer.problem.empty()) problems.push_back(answer.problem);
        }
        if (found.empty() && bare) {
          // The leaf names in the listing carry their kind, so a typed "Arm0" has to become
          // "Arm0.rtc" before it is compared.
          std::string leaf = canonicalPath(name);
          Listing listing = components();
          for (auto& entry : listing.components)
            if (entry.binding.leaf() == leaf) found.push_back(entry);
        }
        if (found.size() == 1) return found[0];
        // Several hits are an error rather than a choice of the first, so that a command does not
        // act on the wrong component.
        if (found.size() > 1) {
          std::vector<std::string> paths;
          for (const auto& entry : found) paths.push_back(entry.binding.fullPath());
          throw Failure(name + " is bound more than once (" + joinList(paths) +
                        "); give its full path");
        }
        // If no service could be asked, saying that the name is absent would be unfounded, so the
        // problems alone are reported. If some did answer, the message below says where the name
        // is missing and adds the problems in parentheses.
        if (!problems.empty() && problems.size() == namingServices_.size())
          throw Failure(joinList(problems));
        std::string where =
            namingServices_.size() == 1 ? "the naming service at " : "the naming services at ";
        throw Failure(name + " is not in " + where + joinList(namingServices_) +
                      (problems.empty() ? "" : " (" + joinList(problems) + ")"));
      },
      name);
}

// Results keep the order of the arguments, and a component reached twice is listed once, by its
// full path. The first name that fails or pattern that matches nothing fails the whole call.
Result<std::vector<ComponentRef>> Client::findAll(const std::vector<std::string>& namesOrPatterns) {
  return capture([&]() -> std::vector<ComponentRef> {
    std::vector<ComponentRef> found;
    std::set<std::string> seen;
    std::optional<Listing> listing;
    auto add = [&](const ComponentRef& entry) {
      if (seen.insert(entry.binding.fullPath()).second) found.push_back(entry);
    };
    for (const auto& name : namesOrPatterns) {
      if (!isPattern(name)) {
        add(take(find(name)));
        continue;
      }
      // Fetched at the first pattern and reused for later ones, so plain names cost no listing and
      // all patterns see the same state.
      if (!listing) listing = components();
      bool any = false;
      for (const auto& entry : listing->components)
        if (patternMatches(name, entry.binding)) {
          add(entry);
          // Set even if add drops the entry as a duplicate: with "Arm0.rtc" followed by "Arm*",
          // the pattern counts as matched although it adds nothing new.
          any = true;
        }
      if (!any)
        throw Failure("'" + name + "' matches no component" +
                      (listing->problems.empty() ? "" : " (" + joinList(listing->problems) + ")"));
    }
    return found;
  });
}

Result<PortRef> Client::findPort(const ComponentRef& owner, const std::string& portName) {
  std::string what = owner.binding.leaf();
  return capture(
      [&]() -> PortRef {
        PortRef ref;
        ref.owner = owner;
        ref.text = what + ":" + portName;
        std::vector<std::string> names;
        RTC::PortServiceList_var ports = owner.object->get_ports();
        for (CORBA::ULong i = 0; i < ports->length(); ++i) {
          RTC::PortProfile_var profile = ports[i]->get_port_profile();
          std::string name(profile->name);
          // The part after the first dot, so "Arm0.in" gives "in"; a name without a dot is used
          // whole. The caller may write either form, and the first port that fits is taken.
          std::string shortName =
              name.substr(name.find('.') == std::string::npos ? 0 : name.find('.') + 1);
          if (name == portName || shortName == portName) {
            // The port list releases its elements when it goes out of scope, so the result needs a
            // reference of its own.
            ref.port = RTC::PortService::_duplicate(ports[i]);
            ref.profile = profile;
            return ref;
          }
          names.push_back(shortName);
        }
        throw Failure(what + " has no port '" + portName +
                      "' (its ports: " + (names.empty() ? "none" : joinList(names)) + ")");
      },
      what);
}

Result<PortRef> Client::findPort(const std::string& portAddress) {
  Result<PortAddress> address = parsePortAddress(portAddress);
  if (!address) return address.error();
  Result<ComponentRef> owner = find(address->component);
  if (!owner) return owner.error();
  Result<PortRef> port = findPort(*owner, address->port);
  // The inner overload writes the text as leaf name and port. Here it is replaced by the address
  // as the caller gave it, which may be a full path.
  if (port.ok()) port.value().text = portAddress;
  return port;
}

std::vector<NamingTree> Client::trees() {
  std::vector<NamingTree> trees(namingServices_.size());
  std::vector<std::function<void()>> looks;
  for (size_t i = 0; i < namingServices_.size(); ++i)
    looks.push_back([this, i, &trees] {
      NamingTree& tree = trees[i];
      tree.namingService = namingServices_[i];
      // A service that fails still has its entry, with the error set. If the failure comes during
      // the walk, roots may already hold the nodes read before it, unlike componentsIn, which
      // clears its list.
      try {
        CosNaming::NamingContext_var context = root(tree.namingService);
        collectTree(context, tree.roots, 0);
      } catch (const Failure& failure) {
        tree.error = failure.what();
      } catch (const CORBA::Exception& error) {
        tree.error = describeCorbaFailure(error, "the naming service at " + tree.namingService);
      }
    });
  runConcurrently(looks, lookDeadline_);
  return trees;
}

Status Client::unbind(const std::string& name, bool force) {
  return capture(
      [&]() -> Done {
        ComponentRef entry = take(find(name));
        bool answers = false;
        // Any CORBA exception counts as no answer, a timeout included, so the name of a dead
        // component can be removed without force. One that answers needs force, because unbinding
        // removes its name and does not stop it.
        try {
          answers = !entry.object->_non_existent();
        } catch (const CORBA::Exception&) {
          answers = false;
        }
        if (answers && !force)
          throw Failure(entry.binding.fullPath() +
                        " still answers; 'del --force' unbinds a live component");
        // Uses the service and path that find settled on, not the name as typed, so the binding
        // removed is the one whose component was just tested.
        CosNaming::NamingContext_var context = root(entry.binding.namingService);
        context->unbind(toNamingName(entry.binding.path));
        return Done{};
      },
      name);
}

}  // namespace rtcontrol
