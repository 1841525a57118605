/*
 * Maps keys to resolved folders and turns a key with a relative path into a real file path.
 * resolve checks the text of the path, lets the system follow links, compares the result with the
 * folder and last asks for a regular file. That comparison is by text, so it depends on allow
 * storing folders already resolved. The mutex guards the map alone, not the file system calls.
 */
#include "FileGate.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace rtweb {

namespace {

std::string realPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return "";
  return buffer;
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isInside(const std::string& path, const std::string& folder) {
  // The root already ends in the slash that the general case looks for after the folder's name.
  if (folder == "/") return path.size() > 1 && path[0] == '/';
  // The slash required after the prefix keeps /a/served2 out of /a/served.
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

}  // namespace

bool isWithin(const std::string& path, const std::string& folder) {
  return path == folder || isInside(path, folder);
}

bool isPlainRelativePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return false;
  if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return false;
  size_t start = 0;
  // The bound is inclusive so that a trailing slash is noticed: for "sub/" start becomes 4, the
  // length, and the empty last step is refused.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string step = path.substr(start, slash - start);
    if (step.empty() || step == "." || step == "..") return false;
    start = slash + 1;
  }
  return true;
}

bool FileGate::allow(const std::string& key, const std::string& folder) {
  std::string resolved = realPath(folder);
  // A refusal returns before the map is touched, so a folder registered earlier under the key
  // stays.
  if (resolved.empty() || !isDirectory(resolved)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  folders_[key] = resolved;
  return true;
}

void FileGate::forget(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  folders_.erase(key);
}

std::string FileGate::folder(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = folders_.find(key);
  return found == folders_.end() ? "" : found->second;
}

bool FileGate::holds(const std::string& prefix, const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [key, folder] : folders_)
    if (key.compare(0, prefix.size(), prefix) == 0 && isWithin(path, folder)) return true;
  return false;
}

std::map<std::string, std::string> FileGate::folders() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return folders_;
}

std::optional<std::string> FileGate::resolve(const std::string& key, const std::string& relative,
                                             std::string* why) const {
  auto refuse = [why](const std::string& reason) -> std::optional<std::string> {
    if (why) *why = reason;
    return std::nullopt;
  };
  // Works on a copy: folder takes and releases the mutex itself, so it must not be called with the
  // mutex held.
  std::string root = folder(key);
  if (root.empty()) return refuse("no folder '" + key + "'");
  if (!isPlainRelativePath(relative))
    return refuse("not a plain relative path: '" + relative + "'");
  // Links are followed before the check, so one that leads out of the folder is refused.
  std::string resolved = realPath(root + "/" + relative);
  if (resolved.empty()) return refuse("no file '" + relative + "'");
  if (!isInside(resolved, root)) return refuse("'" + relative + "' leads out of its folder");
  struct stat info {};
  if (stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return refuse("'" + relative + "' is not a file");
  return resolved;
}

}  // namespace rtweb
