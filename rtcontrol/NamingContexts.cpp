/*
 * Resolves a path written by an operator to naming contexts, working on trees already fetched.
 * findContexts splits the path, picks the trees it may refer to and walks each from its roots
 * down; a context reached becomes a listing with its own copy of the entries. ContextListing can
 * then give the full path of the context or the binding of an entry.
 */
#include "NamingContexts.h"

namespace rtcontrol {

namespace {

std::vector<std::string> pathParts(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Empty pieces are dropped, so "/a//b/" gives a and b, and "/" gives no parts.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The context reached from the roots by the parts, or nullptr.
const std::vector<NamingNode>* walk(const std::vector<NamingNode>& roots,
                                    const std::vector<std::string>& parts, size_t first) {
  // With no parts left to follow, the roots themselves are the answer; that is how "/host:port"
  // lists the top of a service.
  const std::vector<NamingNode>* level = &roots;
  for (size_t i = first; i < parts.size(); ++i) {
    const NamingNode* next = nullptr;
    for (const auto& node : *level)
      if (node.context && node.name == parts[i]) next = &node;
    // A component has context false, so a path that leads to or through one ends here.
    if (!next) return nullptr;
    level = &next->children;
  }
  return level;
}

std::string joined(const std::vector<std::string>& parts, size_t first) {
  std::string path;
  for (size_t i = first; i < parts.size(); ++i) path += (path.empty() ? "" : "/") + parts[i];
  return path;
}

}  // namespace

bool isComponentName(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".rtc") == 0;
}

std::string ContextListing::fullPath() const {
  if (namingService.empty()) return "/";
  return "/" + namingService + (path.empty() ? "" : "/" + path);
}

Binding ContextListing::bindingOf(const NamingNode& entry) const {
  return {namingService, path.empty() ? entry.name : path + "/" + entry.name};
}

std::vector<ContextListing> findContexts(const std::vector<NamingTree>& trees,
                                         const std::string& path) {
  std::vector<ContextListing> found;
  if (path.empty() || path.find_first_of("*?[") != std::string::npos) return found;
  std::vector<std::string> parts = pathParts(path);
  if (path[0] == '/' && parts.empty()) {
    ContextListing services;
    for (const auto& tree : trees) services.entries.push_back({tree.namingService, true, {}});
    found.push_back(services);
    return found;
  }
  bool full = path[0] == '/';
  for (const auto& tree : trees) {
    if (!tree.error.empty()) continue;
    // "/myhost" also matches a service listed as "myhost:2809". parts[0] exists because a path of
    // slashes alone has already returned.
    if (full && parts[0] != tree.namingService && parts[0] + ":2809" != tree.namingService)
      continue;
    size_t first = full ? 1 : 0;
    if (const std::vector<NamingNode>* entries = walk(tree.roots, parts, first))
      found.push_back({tree.namingService, joined(parts, first), *entries});
  }
  return found;
}

}  // namespace rtcontrol
