// The command line of rtctl: global options, the verb, its operands and options. One
// table of verbs drives both the parser and the help texts.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace rtctl {

// A failure the operator should read as one line; main prints it and exits non-zero.
class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message, int exitCode = 1)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// A wrong command line (exit code 2).
class UsageError : public ToolError {
 public:
  explicit UsageError(const std::string& message) : ToolError(message, 2) {}
};

enum class Arity { Flag, One, Many };  // Many: every following word up to the next option

struct OptionSpec {
  const char* name;  // "--count"
  Arity arity;
  const char* help;
};

struct VerbSpec {
  const char* name;
  const char* synopsis;  // operands and options, as shown by help
  const char* summary;   // one line
  const char* details;   // further lines of `help VERB`
  int minOperands;
  int maxOperands;  // -1: any number
  std::vector<OptionSpec> options;
};

const std::vector<VerbSpec>& verbs();
const VerbSpec* findVerb(const std::string& name);

struct Invocation {
  std::string namingService;  // "-n host:port"; empty: rtc.conf, else localhost:2809
  std::string endpoint;       // "--endpoint host[:port]" for servants rtctl hosts
  std::string verb;
  std::vector<std::string> operands;
  std::map<std::string, std::vector<std::string>> options;  // "--count" -> {"3"}

  bool has(const std::string& option) const { return options.count(option) > 0; }
  // The single value of an option, or fallback when it is absent.
  std::string value(const std::string& option, const std::string& fallback = "") const;
  const std::vector<std::string>& values(const std::string& option) const;
};

// Parses argv (without the program name). Throws UsageError.
Invocation parseCommandLine(const std::vector<std::string>& args);

// Numbers of options, with the option named in the error.
double parseSeconds(const std::string& option, const std::string& text);
long parseInteger(const std::string& option, const std::string& text, long min, long max);

// The text of `help` (no verb) and `help VERB`.
std::string helpText();
std::string helpText(const VerbSpec& verb);

}  // namespace rtctl
