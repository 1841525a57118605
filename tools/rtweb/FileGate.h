// Which files the web application may hand out: those under a few named folders (the
// application's own, and the output folders the components reported). A request names a
// folder by its key and a path relative to it; absolute paths, ".." steps and links that
// lead out of the folder are refused.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rtweb {

class FileGate {
 public:
  // Registers (or replaces) the folder under `key`. False when it is not an existing
  // directory; the folder is kept in its resolved form (links followed).
  bool allow(const std::string& key, const std::string& folder);
  void forget(const std::string& key);

  // The real path of `relative` inside the folder of `key`, when it names an existing
  // regular file that lies inside it. Empty, with the reason in `why`, otherwise.
  std::optional<std::string> resolve(const std::string& key, const std::string& relative,
                                     std::string* why = nullptr) const;

  // Whether the (resolved) path is, or lies inside, a folder whose key begins with `prefix`.
  bool holds(const std::string& prefix, const std::string& path) const;

  // The folder registered under key (resolved), or empty.
  std::string folder(const std::string& key) const;
  std::map<std::string, std::string> folders() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> folders_;
};

// Whether the path is the folder or lies inside it (both resolved).
bool isWithin(const std::string& path, const std::string& folder);

// Whether a relative request path is well formed: not empty, not absolute, no empty,
// "." or ".." step, no backslash or NUL.
bool isPlainRelativePath(const std::string& path);

}  // namespace rtweb
