// The system profile the operator has open in the web application: opened from the
// profiles folder or uploaded, loaded into the running system, started, stopped, checked
// (the differences named so the page can draw them), and the running system saved as a
// profile with the boxes' places as its layout entries.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "RtsProfile.h"
#include "RtsProfileXml.h"
#include "SystemControl.h"
#include "SystemProfile.h"

namespace rtweb {

// Whether a file name is one the profiles folder may hold: letters, digits, ".", "_" and
// "-", not beginning with a dot, ending in ".xml".
bool isProfileFileName(const std::string& name);

// Instance name -> naming path of each running component of a snapshot of SystemControl.
using RunningPaths = std::map<std::string, std::string>;
RunningPaths runningPaths(const nlohmann::json& system);

// The differences of a check as the page draws them: each its kind, its line, and the
// fields of its kind (see rtcontrol::Difference), with the running path ("path") of each
// component it names that runs.
nlohmann::json differenceList(const std::vector<rtcontrol::Difference>& differences,
                              const RunningPaths& paths);

class ProfileDesk {
 public:
  ProfileDesk(SystemControl& control, std::string folder)
      : control_(control), folder_(std::move(folder)) {}

  // Each returns the page's view of the open profile (see state()).
  nlohmann::json open(const std::string& fileName);
  nlohmann::json upload(const std::string& fileName, const std::string& text);
  nlohmann::json load();
  nlohmann::json start();
  nlohmann::json stop();
  // `system` is the page's latest snapshot, for placing the differences.
  nlohmann::json check(const nlohmann::json& system);
  // Saves the running system into the profiles folder; places: component path -> {x, y}.
  nlohmann::json save(const std::string& fileName, const nlohmann::json& places);

  // {name, components, report, differences, layout}: layout maps the instance names of the
  // profile's components to the places its layout entries hold.
  nlohmann::json state();

 private:
  void take(const std::string& name, rtsprofile::ReadResult read);
  // Starts (true) or stops the open profile's system in its order.
  nlohmann::json run(bool starting);
  const rtsprofile::Profile& current();

  SystemControl& control_;
  std::string folder_;
  std::mutex mutex_;
  std::optional<rtsprofile::Profile> profile_;
  std::string name_;
  std::string report_;
  // The last check's, with where its components ran; emptied by what makes it stale.
  std::vector<rtcontrol::Difference> differences_;
  RunningPaths checkedPaths_;
};

}  // namespace rtweb
