// Strings carried by the middleware's string types, as standard strings.
#pragma once

#include <string>
#include <vector>

#include <rtm/idl/BasicDataTypeSkel.h>

namespace common {

inline std::vector<std::string> stringsOf(const RTC::TimedStringSeq& value) {
  std::vector<std::string> strings;
  strings.reserve(value.data.length());
  for (CORBA::ULong k = 0; k < value.data.length(); ++k) {
    strings.emplace_back(static_cast<const char*>(value.data[k]));
  }
  return strings;
}

}  // namespace common
