/*
 * Implements the lookups, id builders and text helpers that go with the profile's plain structs.
 * Lookups scan their vectors front to back, so among duplicate names the first entry wins. The
 * find methods return pointers into those vectors, which a later change to the vector can
 * invalidate, or nullptr when nothing matches.
 */
#include "RtsProfile.h"

#include <time.h>

#include <algorithm>
#include <cctype>

namespace rtsprofile {

std::string findProperty(const Properties& properties, const std::string& name,
                         const std::string& fallback) {
  for (const auto& property : properties)
    if (property.name == name) return property.value;
  return fallback;
}

void setProperty(Properties& properties, const std::string& name, const std::string& value) {
  for (auto& property : properties)
    if (property.name == name) {
      property.value = value;
      return;
    }
  properties.push_back({name, value});
}

const ConfigurationData* ConfigurationSet::find(const std::string& name) const {
  for (const auto& entry : data)
    if (entry.name == name) return &entry;
  return nullptr;
}

const ConfigurationSet* Component::findSet(const std::string& setId) const {
  for (const auto& set : configurationSets)
    if (set.id == setId) return &set;
  return nullptr;
}

std::string componentId(const std::string& vendor, const std::string& category,
                        const std::string& typeName, const std::string& version) {
  return "RTC:" + vendor + ":" + category + ":" + typeName + ":" + version;
}

std::vector<Condition> MessageSending::sortedTargets() const {
  std::vector<Condition> sorted = targets;
  // A stable sort keeps targets of equal sequence in their listed order: sequences 2, 1, 1 come
  // out as the second, third, then first target.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Condition& a, const Condition& b) { return a.sequence < b.sequence; });
  return sorted;
}

const Component* Profile::findComponent(const std::string& instanceName) const {
  for (const auto& component : components)
    if (component.instanceName == instanceName) return &component;
  return nullptr;
}

std::string systemId(const std::string& vendor, const std::string& name,
                     const std::string& version) {
  return "RTSystem:" + vendor + ":" + name + ":" + version;
}

bool sameWord(const std::string& a, const std::string& b) {
  // The size test must come first, since std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string localTypeName(const std::string& dataType) {
  std::string type = dataType;
  if (type.compare(0, 4, "IDL:") == 0) {
    size_t colon = type.rfind(':');
    // For "IDL:RTC/TimedLong:1.0" the last colon is at 17, so 13 characters from 4 give
    // "RTC/TimedLong"; without a version the rest is kept.
    type = type.substr(4, colon > 4 ? colon - 4 : std::string::npos);
    // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole text.
    return type.substr(type.rfind('/') + 1);
  }
  size_t scope = type.rfind("::");
  return scope == std::string::npos ? type : type.substr(scope + 2);
}

std::string nowDate() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

}  // namespace rtsprofile
