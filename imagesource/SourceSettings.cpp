/*
 * Turns the configuration's text into typed settings, checking one parameter after another and
 * stopping at the first wrong value. The source kind comes first because it decides how many
 * locations are wanted. Words are looked up in the name tables, and the position found is cast to
 * the enum. The result is built in a local object and copied out after the last check, so a
 * refusal leaves the caller's settings untouched.
 */
#include "imagesource/SourceSettings.h"

#include <sstream>

namespace imagesource {

// "folders" is at index 3, the value of SourceKind::kFolders. An entry moved here without the enum
// would silently select another kind.
const char* const kSourceKindNames[6] = {"devices", "videos",  "side_by_side",
                                         "folders", "list",    "pipelines"};
const char* const kDropPolicyNames[2] = {"newest", "wait"};

namespace {

// N is deduced from the table, so the search covers exactly its length. The match is
// case-sensitive, and index stays as it was when nothing matches.
template <size_t N>
bool lookUp(const std::string& value, const char* const (&names)[N], size_t& index) {
  for (size_t k = 0; k < N; ++k) {
    if (value == names[k]) {
      index = k;
      return true;
    }
  }
  return false;
}

template <size_t N>
std::string choices(const char* const (&names)[N]) {
  std::string text;
  for (size_t k = 0; k < N; ++k) text += (k == 0 ? "" : ", ") + std::string(names[k]);
  return text;
}

// Only spaces and tabs at the ends go; blanks inside stay, so file names may hold them. Text of
// blanks alone becomes empty.
std::string trimmed(const std::string& text) {
  const std::string::size_type first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const std::string::size_type last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

size_t locationCount(SourceKind kind) {
  return kind == SourceKind::kSideBySide || kind == SourceKind::kList ? 1 : 3;
}

std::vector<std::string> splitLocations(const std::string& text) {
  std::vector<std::string> parts;
  std::string::size_type begin = 0;
  while (true) {
    const std::string::size_type bar = text.find('|', begin);
    // Empty parts are kept: "a||c" gives three parts and "" gives one, which lets the caller
    // report blanks. After the last bar the count is npos, so substr takes the rest.
    parts.push_back(trimmed(text.substr(begin, bar == std::string::npos ? bar : bar - begin)));
    if (bar == std::string::npos) break;
    begin = bar + 1;
  }
  return parts;
}

bool parseSourceConfiguration(const SourceConfiguration& configuration, SourceSettings& settings,
                              std::string& error) {
  SourceSettings parsed;
  size_t index = 0;
  if (!lookUp(configuration.sourceKind, kSourceKindNames, index)) {
    error = "source_kind is '" + configuration.sourceKind + "'; it takes " +
            choices(kSourceKindNames);
    return false;
  }
  parsed.kind = static_cast<SourceKind>(index);

  parsed.locations = splitLocations(configuration.locations);
  const size_t wanted = locationCount(parsed.kind);
  bool blank = false;
  for (const std::string& location : parsed.locations) blank = blank || location.empty();
  if (parsed.locations.size() != wanted || blank) {
    std::ostringstream text;
    text << "locations holds " << parsed.locations.size() << (blank ? " (some empty)" : "")
         << " but source_kind " << configuration.sourceKind << " takes "
         << (wanted == 1 ? "one location" : "three locations separated by '|' (view 0 | centre "
                                            "view 1 | view 2)");
    error = text.str();
    return false;
  }

  // Written as a negated comparison so that a rate that is not a number is refused too; deviceRate
  // <= 0 would let it pass.
  if (configuration.deviceWidth < 1 || configuration.deviceHeight < 1 ||
      !(configuration.deviceRate > 0)) {
    error = "device_width, device_height and device_rate must be above 0";
    return false;
  }
  parsed.deviceWidth = configuration.deviceWidth;
  parsed.deviceHeight = configuration.deviceHeight;
  parsed.deviceRate = configuration.deviceRate;

  if (!(configuration.frameRate >= 0)) {
    error = "frame_rate must be 0 (as fast as the source) or above";
    return false;
  }
  parsed.frameRate = configuration.frameRate;

  if (configuration.loop != "yes" && configuration.loop != "no") {
    error = "loop is '" + configuration.loop + "'; it takes yes, no";
    return false;
  }
  parsed.loop = configuration.loop == "yes";

  if (configuration.startFrame < 0) {
    error = "start_frame must be 0 or above";
    return false;
  }
  parsed.startFrame = configuration.startFrame;

  if (!lookUp(configuration.dropPolicy, kDropPolicyNames, index)) {
    error = "drop_policy is '" + configuration.dropPolicy + "'; it takes " +
            choices(kDropPolicyNames);
    return false;
  }
  parsed.dropPolicy = static_cast<DropPolicy>(index);

  settings = parsed;
  return true;
}

}  // namespace imagesource
