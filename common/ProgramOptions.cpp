/*
 * Checks and classifies a command line, builds the usage text and shortens repository ids. The
 * parser's result carries an action and an error text but none of the option values, so it tells a
 * caller whether to go on, not what was configured.
 */
#include "ProgramOptions.h"

namespace common {

namespace {

ProgramOptions refused(const std::string& error) {
  ProgramOptions options;
  options.action = ProgramOptions::kRefused;
  options.error = error;
  return options;
}

}  // namespace

ProgramOptions parseProgramOptions(const std::vector<std::string>& arguments) {
  ProgramOptions options;
  options.action = ProgramOptions::kRun;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Help and version end the scan at once: arguments after them are not checked, while a bad one
    // before them has already been refused.
    if (argument == "-h" || argument == "--help") {
      options.action = ProgramOptions::kHelp;
      return options;
    }
    if (argument == "--version") {
      options.action = ProgramOptions::kVersion;
      return options;
    }
    // "-ORB" alone is not enough; at least one more character must name the option.
    const bool takesValue = argument == "-f" || argument == "-o" || argument == "-p" ||
                            argument == "-l" ||
                            (argument.compare(0, 4, "-ORB") == 0 && argument.size() > 4);
    if (!takesValue) return refused("unknown option '" + argument + "'");
    if (i + 1 >= arguments.size()) return refused("option '" + argument + "' needs a value");
    // Advancing i consumes the value, so the loop never sees it as an option: "-f --help" takes
    // "--help" as the file name.
    const std::string& value = arguments[++i];
    // One ':' or '=' anywhere in the value is enough, so keys and values that contain further
    // colons pass.
    if (argument == "-o" && value.find_first_of(":=") == std::string::npos)
      return refused("option -o takes KEY:VALUE, not '" + value + "'");
  }
  return options;
}

std::string programUsage(const std::string& program) {
  return "Usage: " + program +
         " [-f FILE] [-o KEY:VALUE]... [-ORBoption VALUE]...\n"
         "       " +
         program +
         " -h | --help | --version\n"
         "Options:\n"
         "  -f FILE             read the middleware configuration from FILE instead of ./rtc.conf\n"
         "  -o KEY:VALUE        set one configuration key (KEY=VALUE too), for example\n"
         "                      -o corba.nameservers:127.0.0.1:2809 -o corba.endpoints:127.0.0.1\n"
         "  -ORBoption VALUE    an omniORB option, for example -ORBgiopMaxMsgSize 268435456\n"
         "  -p PORT, -l MODULE  the middleware's manager port and module options: accepted, "
         "unused\n"
         "  -h, --help          print this help and exit\n"
         "  --version           print the version and exit\n";
}

std::string idlTypeName(const std::string& repositoryId) {
  if (repositoryId.compare(0, 4, "IDL:") != 0) return repositoryId;
  std::string name = repositoryId.substr(4);
  // The last colon starts the version: "RTC/TimedString:1.0" is cut to "RTC/TimedString" before
  // its slash becomes "::".
  const std::string::size_type version = name.rfind(':');
  if (version != std::string::npos) name.erase(version);
  std::string result;
  for (size_t i = 0; i < name.size(); ++i)
    result += name[i] == '/' ? std::string("::") : std::string(1, name[i]);
  return result;
}

}  // namespace common
