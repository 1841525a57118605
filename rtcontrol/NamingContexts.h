// Naming contexts as listings: what one context of the naming trees holds, found by the
// path an operator writes.
#pragma once

#include <string>
#include <vector>

#include "Model.h"

namespace rtcontrol {

// A naming context and what is bound directly in it.
struct ContextListing {
  std::string namingService;        // "host:port"; empty for "/", whose entries are the services
  std::string path;                 // within the naming service; empty for its root
  std::vector<NamingNode> entries;  // children as in the tree (contexts hold theirs too)
  // "/host:port/path", or "/" for the listing of the naming services.
  std::string fullPath() const;
  // Where an entry is bound, for the calls that take names.
  Binding bindingOf(const NamingNode& entry) const;
};

// Whether a binding's name is of kind "rtc", a component's.
bool isComponentName(const std::string& name);

// The contexts a path names: "/" (the naming services themselves), "/host:port" or
// "/host:port/a.host_cxt" (one naming service; the port may be left off), or a path
// within the naming services ("a.host_cxt", "a.host_cxt/", matched in each of them). Empty
// when the path names no context: a component, a pattern, or nothing bound. Trees that
// could not be listed are passed over.
std::vector<ContextListing> findContexts(const std::vector<NamingTree>& trees,
                                         const std::string& path);

}  // namespace rtcontrol
