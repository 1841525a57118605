// What the image source reads and how: the source kind, its locations and the options of
// reading, as the component's configuration gives them. No middleware here.
#pragma once

#include <string>
#include <vector>

namespace imagesource {

enum class SourceKind {
  kDevices,     // three V4L2 cameras, /dev/videoN
  kVideos,      // three video files
  kSideBySide,  // one video whose frames hold the three views side by side
  kFolders,     // three folders of numbered images
  kList,        // one text file naming an image triple a line
  kPipelines,   // one GStreamer pipeline a view
};

// What the reader does while the set it made last has not been sent yet.
enum class DropPolicy {
  kNewest,  // read on; the newer set replaces the unsent one, which counts as dropped
  kWait,    // read the next set only once the last one was taken
};

struct SourceSettings {
  SourceKind kind = SourceKind::kDevices;
  std::vector<std::string> locations;  // three (view 0, centre view 1, view 2) or one
  int deviceWidth = 640;               // asked of the cameras
  int deviceHeight = 480;
  double deviceRate = 30;
  double frameRate = 0;  // sets a second; 0: as fast as the source gives them
  bool loop = false;     // at the end, start again from the start frame
  int startFrame = 0;    // frames of each view skipped before the first set
  DropPolicy dropPolicy = DropPolicy::kNewest;
};

// The configuration as the component holds it, in text.
struct SourceConfiguration {
  std::string sourceKind;
  std::string locations;  // separated by '|'
  int deviceWidth;
  int deviceHeight;
  double deviceRate;
  double frameRate;
  std::string loop;  // "yes" or "no"
  int startFrame;
  std::string dropPolicy;
};

// The names of the configuration values, in the order of SourceKind and DropPolicy.
extern const char* const kSourceKindNames[6];
extern const char* const kDropPolicyNames[2];

// Checks the configuration and turns it into settings. On a wrong value returns false and
// sets error to one line that names the parameter and its allowed values.
bool parseSourceConfiguration(const SourceConfiguration& configuration, SourceSettings& settings,
                              std::string& error);

// How many locations a kind takes: one for the side-by-side video and the list, else three.
size_t locationCount(SourceKind kind);

// "a|b | c" as {"a", "b", "c"}: split at '|', blanks around each part removed.
std::vector<std::string> splitLocations(const std::string& text);

}  // namespace imagesource
