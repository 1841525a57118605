#include "ResultsFinder.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <nlohmann/json.hpp>

#include "common/Contracts.h"

namespace rtweb {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Found {
  std::string key;
  fs::path file;
  fs::file_time_type time;
  bool valid() const { return !key.empty(); }
};

struct Latest {
  Found surface, mesh, screenshot;
  // Map sections: by run ("3DMap_<stamp>_"), the worlds of that run.
  std::map<std::string, std::vector<Found>> mapRuns;
};

void consider(Found& best, const std::string& key, const fs::path& file, fs::file_time_type time) {
  if (!best.valid() || time > best.time) best = {key, file, time};
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// ShapeRecovery's mesh of a run ("factorization<NN>.obj") or SurfaceBuilder's copy of it.
bool isMeshName(const std::string& name) {
  if (name == contracts::kReceivedMeshFile) return true;
  const std::string prefix = contracts::kObjPrefix;
  const std::string extension = contracts::kObjExtension;
  if (name.compare(0, prefix.size(), prefix) != 0 || !endsWith(name, extension) ||
      name.size() < prefix.size() + extension.size())
    return false;
  return std::all_of(name.begin() + prefix.size(), name.end() - extension.size(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

void scan(const std::string& key, const fs::path& folder, Latest& latest) {
  // "<prefix><run stamp><NN>.wrl": the run, then its section.
  static const std::regex worldName(std::string("(") + contracts::kMapPrefix + R"(.*?)(\d+)\)" +
                                    contracts::kWorldExtension);
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error),
      end;
  for (; !error && it != end; it.increment(error)) {
    if (it.depth() > 4) {
      it.disable_recursion_pending();
      continue;
    }
    const fs::path& file = it->path();
    std::string name = file.filename().string();
    // Hidden entries are work in progress: GridExporter writes a run's sections into a hidden
    // folder and moves them out only when every section is written.
    if (name.front() == '.') {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
    fs::file_time_type time = it->last_write_time(error);
    std::smatch match;
    if (name == contracts::kShapeFile &&
        fs::is_regular_file(file.parent_path() / contracts::kShapeTextureFile)) {
      consider(latest.surface, key, file, time);
    } else if (isMeshName(name)) {
      consider(latest.mesh, key, file, time);
    } else if (name == "viewer.png") {
      consider(latest.screenshot, key, file, time);
    } else if (std::regex_match(name, match, worldName)) {
      latest.mapRuns[(file.parent_path() / match[1].str()).string()].push_back({key, file, time});
    }
  }
}

json describe(const Found& found, const std::map<std::string, std::string>& folders) {
  if (!found.valid()) return nullptr;
  std::string relative = fs::relative(found.file, folders.at(found.key)).string();
  // The count starts at the file clock's own epoch, which the standard leaves open: it tells
  // versions of a file apart but need not be a Unix time.
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(found.time.time_since_epoch()).count();
  return {{"folder", found.key}, {"path", relative}, {"stamp", seconds}};
}

}  // namespace

json findResults(const std::map<std::string, std::string>& folders) {
  Latest latest;
  for (const auto& [key, folder] : folders)
    if (key != "app") scan(key, folder, latest);
  json result = {{"surface", describe(latest.surface, folders)},
                 {"mesh", describe(latest.mesh, folders)},
                 {"screenshot", describe(latest.screenshot, folders)},
                 {"map", json::array()}};
  if (latest.surface.valid()) {
    // The surface's texture beside it, so the page need not know its name.
    Found texture = latest.surface;
    texture.file = texture.file.parent_path() / contracts::kShapeTextureFile;
    result["surface"]["texture"] = describe(texture, folders)["path"];
  }
  // The newest run of the map: the one whose newest world is the latest; its sections in order.
  const std::vector<Found>* newest = nullptr;
  fs::file_time_type newestTime{};
  for (auto& [run, worlds] : latest.mapRuns) {
    for (auto& world : worlds)
      if (!newest || world.time > newestTime) {
        newest = &worlds;
        newestTime = world.time;
      }
  }
  if (newest) {
    std::vector<Found> sections = *newest;
    std::sort(sections.begin(), sections.end(),
              [](const Found& a, const Found& b) { return a.file < b.file; });
    for (auto& section : sections) result["map"].push_back(describe(section, folders));
  }
  return result;
}

}  // namespace rtweb
