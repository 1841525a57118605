/*
 * Turns the state of a robotics system into JSON for a web page and carries out the operator's
 * actions on it. A listing from the shared client is paired with one look per component, taken
 * afresh for a snapshot or from the survey's latest answers for the live view, and both go through
 * the same description step. Actions resolve names through the client and report refusals as
 * ActionError. Taps and folder watchers receive port values on threads of their own, which end
 * through stop flags. The client must outlive the survey and these threads, so the destructor ends
 * them first.
 */
#include "SystemControl.h"

#include <chrono>
#include <filesystem>
#include <map>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <nlohmann/json.hpp>

#include "Configuration.h"
#include "Connections.h"
#include "CorbaSupport.h"
#include "DataExchange.h"
#include "Overview.h"
#include "Lifecycle.h"
#include "ParameterDescription.h"

namespace rtweb {

namespace {

using nlohmann::json;

// Any type other than the two data port types counts as a service port.
std::string portKind(const std::string& type) {
  if (type == "DataInPort") return "in";
  if (type == "DataOutPort") return "out";
  return "service";
}

// Makes an object keyed by name, so when a name repeats the last value kept wins. Values shorter
// than four characters cannot match the IOR prefix and are kept.
json nameValues(const std::vector<rtcontrol::NameValue>& list) {
  json object = json::object();
  // References and IORs mean nothing to the operator and are long.
  for (const auto& item : list)
    if (item.value.compare(0, 4, "IOR:") != 0 && item.value != "<object reference>")
      object[item.name] = item.value;
  return object;
}

// What the page needs to draw a parameter's widget, from the component's description
// sets: the widget and its step, and the constraint as bounds or choices. A description
// that does not parse is named, and the page shows a text box.
json parameterJson(const std::string& widgetText, const std::string& constraintText) {
  // Starts from the fallback, a text box with the raw constraint, so that a failed parse below
  // leaves a usable parameter.
  json parameter = {{"widget", "text"}, {"constraint", constraintText}};
  std::string problem;
  if (std::optional<rtcontrol::ParameterWidget> widget =
          rtcontrol::ParameterWidget::parse(widgetText, &problem)) {
    parameter["widget"] = rtcontrol::widgetName(widget->kind);
    if (widget->step) parameter["step"] = *widget->step;
  }
  // The constraint's problem is asked for only when the widget gave none; when both fail to parse,
  // the page is told about the widget.
  std::optional<rtcontrol::ParameterConstraint> constraint =
      rtcontrol::ParameterConstraint::parse(constraintText, problem.empty() ? &problem : nullptr);
  if (constraint && constraint->isRange()) {
    // An end of the range that is open has no key at all, so the page must treat a missing min or
    // max as unbounded.
    if (constraint->lowest()) parameter["min"] = *constraint->lowest();
    if (constraint->highest()) parameter["max"] = *constraint->highest();
    parameter["minIncluded"] = constraint->lowestIncluded();
    parameter["maxIncluded"] = constraint->highestIncluded();
  }
  if (constraint && constraint->isEnumeration()) parameter["choices"] = constraint->choices();
  if (!problem.empty()) parameter["problem"] = problem;
  return parameter;
}

json configurationJson(const rtcontrol::ComponentInfo& info) {
  json configuration = {{"active", info.activeConfigurationSet}, {"sets", json::array()}};
  if (!info.configurationAvailable) configuration["error"] = "configuration not available";
  // Gathers, per parameter name, the texts from the two description sets. A parameter described in
  // only one of them keeps an empty text for the other, and one described in neither gets no entry
  // under "parameters".
  std::map<std::string, std::pair<std::string, std::string>> described;  // widget, constraint
  for (const auto& set : info.configurationSets) {
    json values = json::array();
    for (const auto& value : set.values) {
      values.push_back({{"name", value.name}, {"value", value.value}});
      // These two sets describe parameters instead of giving their values. They still appear under
      // "sets" like the others.
      if (set.id == "__widget__") described[value.name].first = value.value;
      if (set.id == "__constraints__") described[value.name].second = value.value;
    }
    configuration["sets"].push_back(
        {{"id", set.id}, {"description", set.description}, {"values", values}});
  }
  json parameters = json::object();
  for (const auto& [name, texts] : described)
    parameters[name] = parameterJson(texts.first, texts.second);
  configuration["parameters"] = parameters;
  return configuration;
}

json componentJson(const rtcontrol::ComponentInfo& info) {
  json ports = json::array();
  for (const auto& port : info.ports) {
    json interfaces = json::array();
    for (const auto& interface : port.interfaces)
      interfaces.push_back({{"name", interface.instanceName},
                            {"type", interface.typeName},
                            {"polarity", interface.provided ? "provided" : "required"}});
    ports.push_back(
        {{"name", port.shortName},
         {"kind", portKind(port.portType)},
         {"dataType", port.dataType},
         {"subscriptions", rtcontrol::findValue(port.properties, "dataport.subscription_type")},
         {"interfaceTypes", rtcontrol::findValue(port.properties, "dataport.interface_type")},
         {"interfaces", interfaces}});
  }
  json component = {{"path", info.binding.fullPath()},
                    {"name", info.instanceName},
                    {"type", info.typeName},
                    {"vendor", info.vendor},
                    {"category", info.category},
                    {"version", info.version},
                    {"description", info.description},
                    {"state", rtcontrol::stateName(info.state)},
                    {"ports", ports},
                    {"configuration", configurationJson(info)}};
  // Only the first execution context's rate is shown; without a context the key is absent.
  if (!info.executionContexts.empty()) component["rate"] = info.executionContexts[0].rate;
  // Where the component's runtime writes its log (and the program's console lines).
  const std::string logFile = rtcontrol::findValue(info.properties, "logger.file_name");
  const std::string logging = rtcontrol::findValue(info.properties, "logger.enable");
  // A relative name would depend on the component's own working directory, which is not known
  // here, so only absolute paths are passed on.
  if ((logging == "YES" || logging == "yes") && !logFile.empty() && logFile[0] == '/')
    component["log"] = logFile;
  return component;
}

// Lifecycle requests translate the verb before touching any component, so an unknown one is
// refused with nothing changed.
rtcontrol::Transition transitionOf(const std::string& verb) {
  if (verb == "act") return rtcontrol::Transition::Activate;
  if (verb == "deact") return rtcontrol::Transition::Deactivate;
  if (verb == "reset") return rtcontrol::Transition::Reset;
  if (verb == "exit") return rtcontrol::Transition::Exit;
  throw ActionError("unknown lifecycle action '" + verb + "' (act, deact, reset or exit)", 400);
}

// Splits at commas and drops empty parts. With "a,,b", start goes 0, 2, 3 and then 5, past the
// size of 4, giving "a" and "b". An empty text gives an empty list.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) parts.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return parts;
}

}  // namespace

SystemControl::SystemControl(const std::string& namingServices) {
  rtcontrol::ClientOptions options;
  options.namingServices = splitList(namingServices);
  // The client has to be there before the survey, whose worker threads use it in their looks.
  client_ = valueOf(rtcontrol::Client::open(options));
  survey_ = std::make_unique<Survey<rtcontrol::ComponentRef, ComponentLook>>(
      [this](const rtcontrol::ComponentRef& ref, const ComponentLook* previous) {
        // The survey needs every look to end by itself, and its destructor joins the workers; this
        // deadline covers the calls made during the look.
        rtcontrol::CallDeadline bound(client_->lookDeadline());
        return lookAt(ref, previous);
      });
}

SystemControl::~SystemControl() {
  survey_.reset();  // its looks end within their deadline
  // Set before the joins: the watchers and their receivers run until they see this flag, so
  // joining first would wait without end.
  stopping_ = true;
  untap();
  for (auto& watcher : watchers_) watcher.join();
}

// Joins the names with commas, the form that the constructor splits.
std::string SystemControl::namingServices() const {
  std::string list;
  for (const auto& service : client_->namingServices()) list += (list.empty() ? "" : ",") + service;
  return list;
}

// Turns one description attempt into a look, with failure recorded as a state and a problem text.
// An empty problem marks a fresh answer, which the system's description relies on to tell it from
// information kept from before.
SystemControl::ComponentLook SystemControl::lookAt(const rtcontrol::ComponentRef& ref,
                                                   const ComponentLook* previous) {
  ComponentLook look;
  rtcontrol::Result<rtcontrol::ComponentInfo> info = rtcontrol::describeNow(*client_, ref);
  if (info) {
    look.state = info->state;
    look.info = std::move(info.value());
    return look;
  }
  look.problem = info.error().message;
  look.state = info.error().notAnswering ? rtcontrol::State::NotAnswering
                                         : rtcontrol::State::Unreachable;
  // A component that stopped answering is still there: it keeps its last known ports.
  if (look.state == rtcontrol::State::NotAnswering && previous) look.info = previous->info;
  return look;
}

// Looks at all components at once with no memory of earlier looks, so a component that does not
// answer has no ports here, unlike in the live view.
json SystemControl::snapshot() {
  rtcontrol::Client::Listing listing = client_->components();
  std::vector<ComponentLook> looks(listing.components.size());
  std::vector<std::function<void()>> tasks;
  // Each task writes only its own element of a vector sized beforehand, so the tasks need no lock
  // and the looks stay in the listing's order.
  for (size_t i = 0; i < looks.size(); ++i)
    tasks.push_back([&, i] { looks[i] = lookAt(listing.components[i], nullptr); });
  rtcontrol::runConcurrently(tasks, client_->lookDeadline());
  return describeSystem(listing, looks);
}

// Takes the latest answers from the survey, so a slow component delays the reply by the patience
// at most once the listing is there. A component first seen in this call and not answering in time
// is left out until a later call finds its answer.
json SystemControl::liveView() {
  rtcontrol::Client::Listing listing = client_->components();
  std::vector<std::pair<std::string, rtcontrol::ComponentRef>> subjects;
  // The survey hands back only paths and answers; this map leads from a path back to its
  // reference.
  std::map<std::string, rtcontrol::ComponentRef> byPath;
  for (const auto& ref : listing.components) {
    subjects.emplace_back(ref.binding.fullPath(), ref);
    byPath.emplace(ref.binding.fullPath(), ref);
  }
  // Long enough for every component that answers at once, short beside the poll's period.
  const std::chrono::milliseconds kPatience{300};
  std::vector<ComponentLook> looks;
  // Rebuilt together with the looks, because the description pairs them by index. The listing's
  // problems stay as they were.
  listing.components.clear();  // those with an answer, in the same order
  for (auto& [path, look] : survey_->round(subjects, kPatience)) {
    listing.components.push_back(byPath.at(path));
    looks.push_back(std::move(look));
  }
  return describeSystem(listing, looks);
}

// Builds the whole reply in two passes: first the components, noting which path each instance name
// belongs to, then the connections, whose ends are found through those names. `looks[i]` must
// belong to `listing.components[i]`.
json SystemControl::describeSystem(const rtcontrol::Client::Listing& listing,
                                   const std::vector<ComponentLook>& looks) {
  json components = json::array();
  std::map<std::string, std::string> pathOfInstance;
  // Points into `looks`, which does not change during the call.
  std::vector<const rtcontrol::ComponentInfo*> described;
  for (size_t i = 0; i < looks.size(); ++i) {
    const rtcontrol::ComponentRef& ref = listing.components[i];
    const ComponentLook& look = looks[i];
    if (!look.info) {
      // The name is the leaf up to its last dot: "Camera0.rtc" gives "Camera0". A leaf without a
      // dot is used whole, as substr then runs to the end.
      std::string leaf = ref.binding.leaf();
      components.push_back({{"path", ref.binding.fullPath()},
                            {"name", leaf.substr(0, leaf.rfind('.'))},
                            {"state", rtcontrol::stateName(look.state)},
                            {"problem", look.problem},
                            {"ports", json::array()}});
      continue;
    }
    pathOfInstance.emplace(look.info->instanceName, look.info->binding.fullPath());
    json component = componentJson(*look.info);
    // The information is from an earlier look, so the state inside it is old; the state and
    // problem of the latest look replace it.
    if (!look.problem.empty()) {
      component["state"] = rtcontrol::stateName(look.state);
      component["problem"] = look.problem;
    }
    components.push_back(component);
    described.push_back(&*look.info);
  }

  // Every connection once, between ports of components in the listing; a tool's own
  // ports (rtctl print, a tap) are not drawn.
  auto end = [&](const std::string& portName) -> json {
    // Port names start with the instance name: "Camera0.out" is split at the first dot into the
    // owner "Camera0" and the port "out". A null result means that the owner is not in the
    // listing.
    size_t dot = portName.find('.');
    if (dot == std::string::npos) return nullptr;
    auto owner = pathOfInstance.find(portName.substr(0, dot));
    if (owner == pathOfInstance.end()) return nullptr;
    return {{"component", owner->second}, {"port", portName.substr(dot + 1)}};
  };
  json connections = json::array();
  std::vector<std::string> seen;
  for (const rtcontrol::ComponentInfo* info : described)
    for (const auto& port : info->ports)
      for (const auto& connection : port.connections) {
        // Both ports of a connection can list it, so its id decides whether it has been drawn
        // already. The id is noted only once both ends have been found.
        if (std::find(seen.begin(), seen.end(), connection.id) != seen.end()) continue;
        if (connection.ports.size() != 2) continue;
        json from = end(connection.ports[0]), to = end(connection.ports[1]);
        if (from.is_null() || to.is_null()) continue;
        seen.push_back(connection.id);
        connections.push_back({{"id", connection.id},
                               {"name", connection.name},
                               {"from", from},
                               {"to", to},
                               {"properties", nameValues(connection.properties)}});
      }
  json problems = json::array();
  for (const auto& problem : listing.problems) problems.push_back(problem);
  json system = {{"namingServices", namingServices()},
                 {"components", components},
                 {"connections", connections}};
  // The page gets the first naming problem only; without any problem the key is absent.
  if (!problems.empty()) system["error"] = listing.problems.front();
  return system;
}

// Tries every component even after a failure and throws at the end with one line per failure. If
// the second of three fails, the first and third have still been changed when the caller sees the
// error.
void SystemControl::lifecycle(const std::string& verb, const std::vector<std::string>& components) {
  rtcontrol::Transition transition = transitionOf(verb);
  if (components.empty()) throw ActionError(verb + ": no component named", 400);
  std::string failures;
  for (const std::string& name : components) {
    rtcontrol::Result<rtcontrol::ComponentRef> ref = client_->find(name);
    std::string failure;
    if (!ref) {
      // A failed lookup reports the message as it comes; a failed transition gets the component's
      // leaf in front, to tell the lines apart.
      failure = ref.error().message;
    } else {
      rtcontrol::Result<rtcontrol::State> reached =
          rtcontrol::changeState(*client_, *ref, transition);
      if (!reached) failure = ref->binding.leaf() + ": " + reached.error().message;
    }
    if (!failure.empty()) failures += (failures.empty() ? "" : "\n") + failure;
  }
  if (!failures.empty()) throw ActionError(failures);
}

void SystemControl::connect(const std::string& from, const std::string& to,
                            const std::vector<rtcontrol::NameValue>& properties) {
  rtcontrol::ConnectOptions options;
  options.properties = properties;
  valueOf(rtcontrol::connectPorts(*client_, from, to, options));
}

void SystemControl::disconnect(const std::string& from, const std::string& to) {
  valueOf(rtcontrol::disconnectPorts(*client_, from, to));
}

// Replaces a connection by one with the same name and id but altered properties. The old one is
// cut first, so there is a gap in the data flow, and if the new one cannot be made the old
// properties are tried again.
void SystemControl::reconnect(const std::string& from, const std::string& to,
                              const std::string& name, const std::string& id,
                              const std::vector<rtcontrol::NameValue>& before,
                              const std::vector<rtcontrol::NameValue>& changed) {
  std::vector<rtcontrol::NameValue> properties = before;
  // Changes override by name and new names go to the end: depth=1, policy=all changed by
  // policy=new, rate=5 becomes depth=1, policy=new, rate=5. `before` stays untouched for the way
  // back.
  for (const auto& item : changed) {
    auto same = std::find_if(properties.begin(), properties.end(),
                             [&](const rtcontrol::NameValue& p) { return p.name == item.name; });
    if (same != properties.end())
      same->value = item.value;
    else
      properties.push_back(item);
  }
  rtcontrol::ConnectOptions options;
  options.name = name;
  options.connectorId = id;
  options.properties = properties;
  // The new connection reuses the id, so the old one has to go first. If this throws, no new
  // connection is attempted.
  disconnect(from, to);
  rtcontrol::Result<rtcontrol::Connection> made =
      rtcontrol::connectPorts(*client_, from, to, options);
  if (made) return;
  // Name and id are still set in the options; only the properties go back.
  options.properties = before;
  rtcontrol::Result<rtcontrol::Connection> restored =
      rtcontrol::connectPorts(*client_, from, to, options);
  // Thrown even when the old connection is back, because the requested change did not happen; the
  // text tells which of the two states the operator is left with.
  throw ActionError(made.error().message + (restored ? "; the connection was made again as it was"
                                                     : "; and making it again as it was failed: " +
                                                           restored.error().message));
}

void SystemControl::setConfiguration(const std::string& component, const std::string& setId,
                                     const std::string& key, const std::string& value) {
  rtcontrol::ComponentRef ref = valueOf(client_->find(component));
  valueOf(rtcontrol::setConfigurationValues(*client_, ref, setId, {{key, value}}));
}

void SystemControl::activateConfigurationSet(const std::string& component,
                                             const std::string& setId) {
  // Checked before the component is looked up, so an empty id costs no remote call.
  if (setId.empty()) throw ActionError("no configuration set named", 400);
  rtcontrol::ComponentRef ref = valueOf(client_->find(component));
  valueOf(rtcontrol::activateConfigurationSet(*client_, ref, setId));
}

// Starts passing a port's values to `onValue`, which runs on the tap's thread. The port is looked
// up and checked before the running tap is ended, so a mistyped name leaves that tap going.
void SystemControl::tap(const std::string& port, std::function<void(const json&)> onValue) {
  rtcontrol::PortRef ref = valueOf(client_->findPort(port));
  if (ref.portType() != "DataOutPort") throw ActionError(port + " is not an out port", 400);
  std::string dataType = ref.dataType();
  // Must come before the lock: untap takes the same mutex, which is not recursive.
  untap();
  std::lock_guard<std::mutex> lock(tapMutex_);
  // Each tap has its own flag, shared with its thread. Stopping one therefore cannot be undone by
  // the start of the next, as it could with a single flag that is reset.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  tapStop_ = stop;
  tapThread_ = std::thread([this, port, dataType, stop, onValue] {
    rtcontrol::ReceiveOptions options;
    options.interrupted = [stop] { return stop->load(); };
    rtcontrol::Result<long> received = rtcontrol::receiveValues(
        *client_, port, options, [&](const rtcontrol::ReceivedValue& value) {
          onValue(describeReceived(port, dataType, value.number, value.described.lines,
                                   value.described.images));
          // Ends the tap after a value arrives; the `interrupted` option above gives the receiving
          // call the same flag for the time between values.
          return !stop->load();
        });
    // Reports only an end that nobody asked for; a tap ended by untap stays silent.
    if (!stop->load())
      onValue({{"port", port},
               {"error", received ? port + ": the tap ended" : received.error().message}});
  });
}

// Raises the flag and then waits for the thread, holding the mutex meanwhile. `onValue` must
// therefore not call tap or untap, as it would wait for itself. Without a running tap this does
// nothing.
void SystemControl::untap() {
  std::lock_guard<std::mutex> lock(tapMutex_);
  if (tapStop_) tapStop_->store(true);
  if (tapThread_.joinable()) tapThread_.join();
  tapStop_.reset();
}

void SystemControl::sendImageSet(const std::string& director,
                                 const std::vector<std::string>& imageFiles) {
  if (imageFiles.size() != 3)
    throw ActionError(
        "a set is three images (left, centre, right), not " + std::to_string(imageFiles.size()),
        400);
  // Made before anything is sent, so if the set cannot be built the director has not yet received
  // a command.
  rtcontrol::OutgoingValue set =
      valueOf(rtcontrol::makeValue(rtcontrol::multiCameraImagesType(), imageFiles));
  // The order of this list is the order of sending: the mode, then the start, and the images after
  // both. A failure part way leaves the earlier commands sent.
  for (const auto& [port, word] : {std::pair<std::string, std::string>{"ModeIn_3DSystem", "camera"},
                                   {"StartIn_3DSystem", "play"}}) {
    rtcontrol::OutgoingValue command =
        valueOf(rtcontrol::makeValue(rtcontrol::timedStringType(), {word}));
    valueOf(rtcontrol::injectValue(*client_, director + ":" + port, command));
  }
  valueOf(rtcontrol::injectValue(*client_, director + ":ImgIn_Camera", set));
}

// Returns at once, leaving one watcher thread per port name. The callbacks are copied into the
// threads and can run on several of them at the same time, so they must allow that. `onValue` may
// be empty; `onFolder` is called unchecked and may not.
void SystemControl::watchReportedFolders(
    const std::vector<std::string>& portNames, std::function<void(const std::string&)> onFolder,
    std::function<void(const std::string& portName, const rtcontrol::ReceivedValue&)> onValue) {
  for (const std::string& portName : portNames)
    watchers_.emplace_back([this, portName, onFolder, onValue] {
      // One receiving connection per component that has the port, each on a thread of its
      // own; the components are looked for again every few seconds.
      std::map<std::string, std::thread> receivers;
      // The receivers hold references to this mutex and list, which is why every receiver is
      // joined before the watcher's function returns.
      std::mutex doneMutex;
      std::vector<std::string> done;
      while (!stopping_) {
        for (const auto& ref : client_->components().components) {
          std::string path = ref.binding.fullPath();
          if (receivers.count(path)) continue;
          // A component that does not answer is looked at again next time.
          rtcontrol::Result<rtcontrol::PortRef> port = [&] {
            // The deadline object lives only inside this lambda, so it bounds the lookup and not
            // the rest of the loop.
            rtcontrol::CallDeadline bound(client_->lookDeadline());
            return client_->findPort(ref, portName);
          }();
          if (!port || port->portType() != "DataOutPort") continue;
          receivers[path] =
              std::thread([this, path, portName, onFolder, onValue, &doneMutex, &done] {
                rtcontrol::ReceiveOptions options;
                options.interrupted = [this] { return stopping_.load(); };
                rtcontrol::receiveValues(
                    *client_, path + ":" + portName, options,
                    [&](const rtcontrol::ReceivedValue& value) {
                      if (onValue) onValue(portName, value);
                      for (const auto& folder : reportedFolders(value.described.lines))
                        onFolder(folder);
                      return !stopping_.load();
                    });
                // A thread cannot join itself, so a receiver that ends leaves its path for the
                // watcher, which joins it and drops it from the map. The next pass can then start
                // a new receiver for that path.
                std::lock_guard<std::mutex> lock(doneMutex);
                done.push_back(path);
              });
        }
        // Waits about three seconds, in steps of a tenth, so that stopping is noticed soon and
        // does not wait out the whole pause.
        for (int i = 0; i < 30 && !stopping_; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> lock(doneMutex);
        for (const auto& path : done) {
          // The path was added as the receiver's last act under this mutex, so the join waits only
          // for the thread to return.
          receivers[path].join();
          receivers.erase(path);
        }
        done.clear();
      }
      for (auto& [path, receiver] : receivers) receiver.join();
    });
}

// Picks the folders out of received lines: an absolute path to a directory counts as it is, one to
// a regular file gives its parent, so "/data/run1/a.png" gives "/data/run1". Other lines are
// skipped, and repeated folders are kept.
std::vector<std::string> reportedFolders(const std::vector<std::string>& lines) {
  std::vector<std::string> folders;
  for (const auto& line : lines) {
    if (line.empty() || line[0] != '/') continue;
    // With an error code the checks below return false for a path that cannot be examined instead
    // of throwing.
    std::error_code error;
    std::filesystem::path path(line);
    if (std::filesystem::is_directory(path, error))
      folders.push_back(path.lexically_normal().string());
    else if (std::filesystem::is_regular_file(path, error))
      folders.push_back(path.parent_path().lexically_normal().string());
  }
  return folders;
}

// Encodes three bytes as four digits, filling the last group with "=". The single byte 77 becomes
// the group 77 << 16, whose digits 19 and 16 give "TQ==".
std::string base64(const std::vector<unsigned char>& bytes) {
  static const char* const digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t k = 0; k < bytes.size(); k += 3) {
    uint32_t group = uint32_t(bytes[k]) << 16 |
                     (k + 1 < bytes.size() ? uint32_t(bytes[k + 1]) << 8 : 0) |
                     (k + 2 < bytes.size() ? bytes[k + 2] : 0);
    text += digits[group >> 18 & 63];
    text += digits[group >> 12 & 63];
    text += k + 1 < bytes.size() ? digits[group >> 6 & 63] : '=';
    text += k + 2 < bytes.size() ? digits[group & 63] : '=';
  }
  return text;
}

// Accepts only complete groups of four from the standard alphabet; line breaks, spaces or
// misplaced padding give no value. An empty text is valid and gives no bytes, so callers must tell
// an empty result from a missing one.
std::optional<std::vector<unsigned char>> fromBase64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<unsigned char> bytes;
  for (size_t k = 0; k < text.size(); k += 4) {
    // Padding only at the very end: "xx==" or "xxx=".
    const bool last = k + 4 == text.size();
    // Counts 2 for "xx==", 1 for "xxx=" and 0 otherwise. A "=" in any other place is not counted
    // and fails as a digit below.
    const int padding =
        last ? (text[k + 3] == '=') + (text[k + 2] == '=' && text[k + 3] == '=') : 0;
    uint32_t group = 0;
    for (int i = 0; i < 4; ++i) {
      // Padding adds zero bits, which keeps the real bytes at the top of the group: "TQ==" gives
      // 19 << 18 | 16 << 12, and the shift by 16 brings back 77.
      int value = i >= 4 - padding ? 0 : digit(text[k + i]);
      if (value < 0) return std::nullopt;
      group = group << 6 | uint32_t(value);
    }
    bytes.push_back(group >> 16 & 255);
    if (padding < 2) bytes.push_back(group >> 8 & 255);
    if (padding < 1) bytes.push_back(group & 255);
  }
  return bytes;
}

// Packs one received value for the page, with images embedded as PNG data links. To keep the
// message small, only the first four images are considered and large ones are shrunk.
json describeReceived(const std::string& port, const std::string& dataType, long number,
                      const std::vector<std::string>& lines, const std::vector<cv::Mat>& images) {
  const size_t kMostImages = 4;
  const int kLargestSide = 640;
  json value = {{"port", port},
                {"dataType", dataType},
                {"count", number},
                {"lines", lines},
                {"images", json::array()}};
  for (size_t i = 0; i < images.size() && i < kMostImages; ++i) {
    cv::Mat image = images[i];
    // An empty image is skipped but still uses up one of the four places.
    if (image.empty()) continue;
    int side = std::max(image.cols, image.rows);
    // Both sides get the same factor, so 1920 by 1080 becomes 640 by 360; smaller images are not
    // enlarged. `image` shares its pixels with the caller's, but the new size makes resize
    // allocate fresh ones, so the caller's image stays as it was.
    if (side > kLargestSide)
      cv::resize(image, image, cv::Size(), double(kLargestSide) / side, double(kLargestSide) / side,
                 cv::INTER_AREA);
    std::vector<uchar> png;
    // An image that cannot be encoded is left out and the rest of the value is still sent.
    if (!cv::imencode(".png", image, png)) continue;
    std::string text = "data:image/png;base64," + base64(png);
    value["images"].push_back(text);
  }
  return value;
}

}  // namespace rtweb
