// Where the running program lives.
#pragma once

#include <string>

namespace common {

// Full path of the running executable, or empty when the system cannot tell it.
// Paths of any length are returned whole.
std::string executablePath();

// Drive and directory of the running executable, ending with a separator; empty when
// the executable path cannot be obtained.
std::string programDirectory();

}  // namespace common
