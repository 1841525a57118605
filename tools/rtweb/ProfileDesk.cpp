#include "ProfileDesk.h"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "RtsProfileXml.h"
#include "SystemProfile.h"

namespace rtweb {

namespace {

using nlohmann::json;

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> found;
  std::istringstream stream(line);
  std::string word;
  while (stream >> word) {
    while (!word.empty() && (word.back() == ':' || word.back() == ',')) word.pop_back();
    if (!word.empty()) found.push_back(word);
  }
  return found;
}

// "Inst.port" -> {component: path, port}, when Inst is a running component.
json portEnd(const std::string& portName,
             const std::map<std::string, std::string>& pathOfInstance) {
  size_t dot = portName.find('.');
  if (dot == std::string::npos) return nullptr;
  auto owner = pathOfInstance.find(portName.substr(0, dot));
  if (owner == pathOfInstance.end()) return nullptr;
  return {{"component", owner->second}, {"port", portName.substr(dot + 1)}};
}

std::string lines(const std::vector<std::string>& list) {
  std::string text;
  for (const auto& line : list) text += line + "\n";
  return text;
}

}  // namespace

bool isProfileFileName(const std::string& name) {
  static const std::regex allowed(R"([A-Za-z0-9_-][A-Za-z0-9._-]*\.xml)");
  return name.size() <= 200 && std::regex_match(name, allowed);
}

json drawnDifferences(const std::vector<rtcontrol::Difference>& differences, const json& system) {
  std::map<std::string, std::string> pathOfInstance;
  for (const auto& component : system.value("components", json::array()))
    pathOfInstance[component.value("name", "")] = component.value("path", "");
  std::map<std::string, std::string> nameOfPath;
  for (const auto& [name, path] : pathOfInstance) nameOfPath[path] = name;

  json components = json::array(), missing = json::array(), extra = json::array();
  std::set<std::string> named;
  for (const auto& difference : differences) {
    std::vector<std::string> tokens = words(difference.text);
    std::vector<std::string> portNames;
    for (const auto& token : tokens)
      if (token.find('.') != std::string::npos && !portEnd(token, pathOfInstance).is_null())
        portNames.push_back(token);
    using Kind = rtcontrol::Difference::Kind;
    if (difference.kind == Kind::MissingConnection && portNames.size() == 2) {
      missing.push_back({{"from", portEnd(portNames[0], pathOfInstance)},
                         {"to", portEnd(portNames[1], pathOfInstance)}});
    } else if (difference.kind == Kind::ExtraConnection && portNames.size() == 2) {
      std::set<std::string> wanted(portNames.begin(), portNames.end());
      for (const auto& connection : system.value("connections", json::array())) {
        std::set<std::string> ends;
        for (const char* side : {"from", "to"})
          ends.insert(nameOfPath[connection[side].value("component", "")] + "." +
                      connection[side].value("port", ""));
        if (ends == wanted) extra.push_back(connection.value("id", ""));
      }
    } else {
      for (const auto& token : tokens)
        if (pathOfInstance.count(token) && named.insert(token).second) components.push_back(token);
    }
  }
  return {{"components", components}, {"missingConnections", missing}, {"extraConnections", extra}};
}

void ProfileDesk::take(const std::string& name, rtsprofile::ReadResult read) {
  if (!read.profile) throw ActionError(name + ": " + read.error, 400);
  std::lock_guard<std::mutex> lock(mutex_);
  profile_ = std::move(*read.profile);
  name_ = name;
  report_ = "opened " + name + "\n" + lines(read.notes);
  differences_ = json::object();
}

json ProfileDesk::open(const std::string& fileName) {
  if (!isProfileFileName(fileName))
    throw ActionError("'" + fileName + "' is not a profile of the profiles folder", 400);
  std::string path = folder_ + "/" + fileName;
  if (!std::ifstream(path)) throw ActionError("no profile '" + fileName + "' in " + folder_, 404);
  rtsprofile::ReadResult read = rtsprofile::readProfileFile(path);
  // The file's own name says enough; the folder is shown with the list.
  if (!read.profile && read.error.compare(0, path.size() + 2, path + ": ") == 0)
    read.error.erase(0, path.size() + 2);
  take(fileName, std::move(read));
  return state();
}

json ProfileDesk::upload(const std::string& fileName, const std::string& text) {
  take(fileName.empty() ? "uploaded profile" : fileName + " (uploaded)",
       rtsprofile::readProfile(text));
  return state();
}

const rtsprofile::Profile& ProfileDesk::current() {
  if (!profile_) throw ActionError("no profile is open", 400);
  return *profile_;
}

json ProfileDesk::load() {
  std::lock_guard<std::mutex> lock(mutex_);
  rtcontrol::LoadReport report = valueOf(rtcontrol::restoreSystem(control_.client(), current()));
  report_ = "load " + name_ + ": " + (report.ok() ? "done" : "incomplete") + "\n" +
            lines(report.actions) + lines(report.missing) + lines(report.failures);
  if (report.actions.empty() && report.ok()) report_ += "nothing to change\n";
  differences_ = json::object();
  json answer = {
      {"summary", report.ok() ? "loaded " + name_ : "load incomplete: see the profile tab"}};
  if (!report.ok()) throw ActionError(report_);
  return answer;
}

json ProfileDesk::start() { return run(true); }
json ProfileDesk::stop() { return run(false); }

json ProfileDesk::run(bool starting) {
  std::lock_guard<std::mutex> lock(mutex_);
  rtcontrol::RunReport report =
      valueOf(starting ? rtcontrol::startSystem(control_.client(), current())
                       : rtcontrol::stopSystem(control_.client(), current()));
  report_ = (starting ? "start " : "stop ") + name_ + "\n" + lines(report.actions) +
            lines(report.failures);
  if (!report.ok()) throw ActionError(lines(report.failures));
  return {{"summary", (starting ? "started " : "stopped ") + name_}};
}

json ProfileDesk::check(const json& system) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<rtcontrol::Difference> differences =
      valueOf(rtcontrol::checkSystem(control_.client(), current()));
  std::vector<std::string> texts;
  for (const auto& difference : differences) texts.push_back(difference.text);
  const std::string count = std::to_string(differences.size()) +
                            (differences.size() == 1 ? " difference" : " differences");
  report_ = "check " + name_ + ": " +
            (differences.empty() ? "the running system matches the profile\n"
                                 : count + "\n" + lines(texts));
  differences_ = drawnDifferences(differences, system);
  return {{"summary", differences.empty() ? "no differences" : count}, {"differences", texts}};
}

json ProfileDesk::save(const std::string& fileName, const json& places) {
  if (!isProfileFileName(fileName))
    throw ActionError(
        "a profile is saved under a plain file name ending in .xml (letters, digits, . _ -), not "
        "'" +
            fileName + "'",
        400);
  rtcontrol::SaveOptions options;
  options.systemName = fileName.substr(0, fileName.size() - 4);
  rtsprofile::Profile profile = valueOf(rtcontrol::captureSystem(control_.client(), {}, options));
  json system = control_.snapshot();
  std::map<std::string, std::string> pathOfInstance;
  for (const auto& component : system["components"])
    pathOfInstance[component.value("name", "")] = component.value("path", "");
  for (auto& component : profile.components) {
    auto path = pathOfInstance.find(component.instanceName);
    if (path == pathOfInstance.end() || !places.contains(path->second)) continue;
    const json& place = places[path->second];
    if (!place.is_object() || !place.value("x", json()).is_number() ||
        !place.value("y", json()).is_number())
      continue;
    rtsprofile::Location location = component.location.value_or(rtsprofile::Location{});
    location.x = place["x"].get<int>();
    location.y = place["y"].get<int>();
    component.location = location;
  }
  std::string path = folder_ + "/" + fileName;
  std::string failure = rtsprofile::writeProfileFile(path, profile);
  if (!failure.empty()) throw ActionError("cannot save " + path + ": " + failure);
  std::lock_guard<std::mutex> lock(mutex_);
  report_ = "saved the running system (" + std::to_string(profile.components.size()) +
            " components) as " + path + "\n";
  return {{"summary", "saved " + path}, {"path", path}};
}

json ProfileDesk::state() {
  std::lock_guard<std::mutex> lock(mutex_);
  json layout = json::object(), components = json::array();
  if (profile_)
    for (const auto& component : profile_->components) {
      components.push_back(component.instanceName);
      if (component.location)
        layout[component.instanceName] = {{"x", component.location->x},
                                          {"y", component.location->y}};
    }
  return {{"name", name_},
          {"components", components},
          {"report", report_},
          {"differences", differences_},
          {"layout", layout}};
}

}  // namespace rtweb
