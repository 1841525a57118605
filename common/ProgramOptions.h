// The command line of a component program: the middleware's options (-f FILE, -o KEY:VALUE,
// -ORBoption VALUE, -p PORT, -l MODULE), -h / --help and --version. Anything else is refused,
// so a mistyped option is never silently ignored. No middleware here.
#pragma once

#include <string>
#include <vector>

namespace common {

struct ProgramOptions {
  enum Action { kRun, kHelp, kVersion, kRefused };
  Action action;
  std::string error;  // why the line was refused, for kRefused
};

// arguments: the command line without the program name.
ProgramOptions parseProgramOptions(const std::vector<std::string>& arguments);

// The usage lines of the program named `program` (the options and what they do).
std::string programUsage(const std::string& program);

// "IDL:RTC/TimedString:1.0" as "RTC::TimedString"; other names unchanged.
std::string idlTypeName(const std::string& repositoryId);

}  // namespace common
