/*
 * Holds one open system profile and applies it to the running system. open and upload read a
 * profile and store it through take; load, start, stop and check need one stored and throw
 * ActionError otherwise. save goes the other way, writing the running system to a file without
 * opening it. The profile, its name, the last report and the last differences share one mutex,
 * which load, run and check hold for their whole operation, so state waits until they finish.
 */
#include "ProfileDesk.h"

#include <fstream>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "RtsProfileXml.h"
#include "SystemProfile.h"

namespace rtweb {

namespace {

using nlohmann::json;

// A profile port with the running path of its component, when that component runs.
json portJson(const rtcontrol::ProfilePort& port,
              const std::map<std::string, std::string>& pathOfInstance) {
  json end = {{"name", port.name}, {"component", port.component}, {"port", port.port}};
  auto path = pathOfInstance.find(port.component);
  if (path != pathOfInstance.end()) end["path"] = path->second;
  return end;
}

std::string lines(const std::vector<std::string>& list) {
  std::string text;
  for (const auto& line : list) text += line + "\n";
  return text;
}

}  // namespace

bool isProfileFileName(const std::string& name) {
  // The first character may not be a dot and no slash is allowed, so "..", ".xml" and paths are
  // refused, while "a.b.xml" passes. A name that matches is an entry directly in the profiles
  // folder.
  static const std::regex allowed(R"([A-Za-z0-9_-][A-Za-z0-9._-]*\.xml)");
  // The length is tested first, so the expression is not run on an overlong name.
  return name.size() <= 200 && std::regex_match(name, allowed);
}

// Where two components share a name, the later one's path stays.
RunningPaths runningPaths(const json& system) {
  RunningPaths paths;
  for (const auto& component : system.value("components", json::array()))
    paths[component.value("name", "")] = component.value("path", "");
  return paths;
}

json differenceList(const std::vector<rtcontrol::Difference>& differences,
                    const RunningPaths& pathOfInstance) {
  json list = json::array();
  for (const auto& difference : differences) {
    // Kind and text are in each entry; the other keys appear only when the difference has
    // something for them, so a reader must expect them to be absent.
    json entry = {{"kind", rtcontrol::kindName(difference.kind)}, {"text", difference.text()}};
    if (!difference.component.empty()) {
      entry["component"] = difference.component;
      auto path = pathOfInstance.find(difference.component);
      if (path != pathOfInstance.end()) entry["path"] = path->second;
    }
    if (!difference.from.name.empty()) {
      entry["from"] = portJson(difference.from, pathOfInstance);
      entry["to"] = portJson(difference.to, pathOfInstance);
    }
    if (!difference.values.empty()) {
      json values = json::array();
      for (const auto& value : difference.values)
        values.push_back({{"item", value.item},
                          {"now", value.now},
                          {"profile", value.profile},
                          {"profileDefault", value.profileDefault}});
      entry["values"] = values;
    }
    if (!difference.note.empty()) entry["note"] = difference.note;
    if (difference.connections > 0) entry["connections"] = difference.connections;
    list.push_back(entry);
  }
  return list;
}

void ProfileDesk::take(const std::string& name, rtsprofile::ReadResult read) {
  // Thrown before anything is assigned, so a profile that cannot be read leaves the one already
  // open in place.
  if (!read.profile) throw ActionError(name + ": " + read.error, 400);
  std::lock_guard<std::mutex> lock(mutex_);
  profile_ = std::move(*read.profile);
  name_ = name;
  report_ = "opened " + name + "\n" + lines(read.notes);
  // The old differences were found against the profile just replaced.
  differences_.clear();
}

json ProfileDesk::open(const std::string& fileName) {
  if (!isProfileFileName(fileName))
    throw ActionError("'" + fileName + "' is not a profile of the profiles folder", 400);
  std::string path = folder_ + "/" + fileName;
  // Tells a file that cannot be opened (404) from one whose content cannot be read as a profile,
  // which take reports with 400.
  if (!std::ifstream(path)) throw ActionError("no profile '" + fileName + "' in " + folder_, 404);
  rtsprofile::ReadResult read = rtsprofile::readProfileFile(path);
  // The file's own name says enough; the folder is shown with the list.
  if (!read.profile && read.error.compare(0, path.size() + 2, path + ": ") == 0)
    read.error.erase(0, path.size() + 2);
  take(fileName, std::move(read));
  // state locks the mutex itself, so it can run only after take has returned and released it.
  return state();
}

json ProfileDesk::upload(const std::string& fileName, const std::string& text) {
  take(fileName.empty() ? "uploaded profile" : fileName + " (uploaded)",
       rtsprofile::readProfile(text));
  return state();
}

// Does not lock: callers hold the mutex already, and must keep it while they use the reference.
const rtsprofile::Profile& ProfileDesk::current() {
  if (!profile_) throw ActionError("no profile is open", 400);
  return *profile_;
}

json ProfileDesk::load() {
  std::lock_guard<std::mutex> lock(mutex_);
  rtcontrol::LoadReport report = valueOf(rtcontrol::restoreSystem(control_.client(), current()));
  // The report is stored before a failure is thrown, so state still shows what was done, what was
  // missing and what failed.
  report_ = "load " + name_ + ": " + (report.ok() ? "done" : "incomplete") + "\n" +
            lines(report.actions) + lines(report.missing) + lines(report.failures);
  if (report.actions.empty() && report.ok()) report_ += "nothing to change\n";
  differences_.clear();
  json answer = {
      {"summary", report.ok() ? "loaded " + name_ : "load incomplete: see the profile tab"}};
  // The error carries the whole report, unlike run, which throws the failures alone.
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

// The comparison asks the running system through the client; the snapshot passed in only supplies
// the paths put into the answer.
json ProfileDesk::check(const json& system) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<rtcontrol::Difference> differences =
      valueOf(rtcontrol::checkSystem(control_.client(), current()));
  std::vector<std::string> texts;
  for (const auto& difference : differences) texts.push_back(difference.text());
  const std::string count = std::to_string(differences.size()) +
                            (differences.size() == 1 ? " difference" : " differences");
  report_ = "check " + name_ + ": " +
            (differences.empty() ? "the running system matches the profile\n"
                                 : count + "\n" + lines(texts));
  differences_ = differences;
  // Kept beside the differences so that state repeats them with the paths of the time of the
  // check, even if components have since moved or gone.
  checkedPaths_ = runningPaths(system);
  return {{"summary", differences.empty() ? "no differences" : count},
          {"differences", differenceList(differences_, checkedPaths_)}};
}

// Places are keyed by component path while the profile knows instance names, so a fresh snapshot
// links the two. A component that has no path there or no usable place keeps the location it was
// captured with.
json ProfileDesk::save(const std::string& fileName, const json& places) {
  if (!isProfileFileName(fileName))
    throw ActionError(
        "a profile is saved under a plain file name ending in .xml (letters, digits, . _ -), not "
        "'" +
            fileName + "'",
        400);
  rtcontrol::SaveOptions options;
  // The name check guarantees the four characters of ".xml" at the end: "robot.xml" gives "robot".
  options.systemName = fileName.substr(0, fileName.size() - 4);
  // Captured into a local profile without the lock, so the open profile stays as it is and state
  // is not held up meanwhile.
  rtsprofile::Profile profile = valueOf(rtcontrol::captureSystem(control_.client(), {}, options));
  json system = control_.snapshot();
  std::map<std::string, std::string> pathOfInstance;
  for (const auto& component : system["components"])
    pathOfInstance[component.value("name", "")] = component.value("path", "");
  for (auto& component : profile.components) {
    auto path = pathOfInstance.find(component.instanceName);
    if (path == pathOfInstance.end() || !places.contains(path->second)) continue;
    const json& place = places[path->second];
    // An absent coordinate reads as null, which is not a number, so a half-given place is skipped
    // whole.
    if (!place.is_object() || !place.value("x", json()).is_number() ||
        !place.value("y", json()).is_number())
      continue;
    // Starts from the captured location, so whatever it holds besides x and y is preserved.
    rtsprofile::Location location = component.location.value_or(rtsprofile::Location{});
    // A fractional coordinate loses its fraction: 12.7 becomes 12.
    location.x = place["x"].get<int>();
    location.y = place["y"].get<int>();
    component.location = location;
  }
  std::string path = folder_ + "/" + fileName;
  // An empty string means the file was written; otherwise it is the reason.
  std::string failure = rtsprofile::writeProfileFile(path, profile);
  if (!failure.empty()) throw ActionError("cannot save " + path + ": " + failure);
  // Needed only for the report, and taken after the write, so a failed save leaves the former
  // report standing.
  std::lock_guard<std::mutex> lock(mutex_);
  report_ = "saved the running system (" + std::to_string(profile.components.size()) +
            " components) as " + path + "\n";
  return {{"summary", "saved " + path}, {"path", path}};
}

json ProfileDesk::state() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Typed as empty object and empty array from the start, so without an open profile the answer
  // holds {} and [] rather than null.
  json layout = json::object(), components = json::array();
  if (profile_)
    for (const auto& component : profile_->components) {
      // Each component is listed, but only one with a location gets a layout entry, so the list
      // can be longer than the layout.
      components.push_back(component.instanceName);
      if (component.location)
        layout[component.instanceName] = {{"x", component.location->x},
                                          {"y", component.location->y}};
    }
  return {{"name", name_},
          {"components", components},
          {"report", report_},
          {"differences", differenceList(differences_, checkedPaths_)},
          {"layout", layout}};
}

}  // namespace rtweb
