// The command line of rtctl: global options, the verb, its operands and options. One
// table of verbs drives both the parser and the help texts.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Model.h"
#include "Result.h"

namespace rtctl {

// A failure the operator should read as one line; main prints it and exits non-zero.
using ToolError = rtcontrol::Failure;
// A wrong command line (exit code 2).
using UsageError = rtcontrol::RequestError;

enum class Arity { Flag, One, Many };  // Many: every following word up to the next option

struct OptionSpec {
  const char* name;  // "--count", or a short flag such as "-l"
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

// The description of a verb, from the table of verbs (Verbs.h); nullptr when there is none.
const VerbSpec* findVerbSpec(const std::string& name);

struct Invocation {
  std::string
      namingServices;    // "-n host[:port],..."; empty: RTCTL_NAMESERVERS, rtc.conf, localhost:2809
  std::string endpoint;  // "--endpoint host[:port]" for servants rtctl hosts
  bool version = false;  // "--version": print versionLine() and nothing else; no verb needed
  std::string verb;
  std::vector<std::string> operands;
  std::map<std::string, std::vector<std::string>> options;  // "--count" -> {"3"}

  bool has(const std::string& option) const { return options.count(option) > 0; }
  // The single value of an option, or fallback when it is absent.
  std::string value(const std::string& option, const std::string& fallback = "") const;
  const std::vector<std::string>& values(const std::string& option) const;
};

// "rtctl 1.0": what --version prints.
std::string versionLine();

// Parses argv (without the program name). Throws UsageError.
Invocation parseCommandLine(const std::vector<std::string>& args);

// Numbers of options, with the option named in the error.
double parseSeconds(const std::string& option, const std::string& text);
long parseInteger(const std::string& option, const std::string& text, long min, long max);

// The text of `help` (for the verbs given, in their order) and `help VERB`.
std::string helpText(const std::vector<const VerbSpec*>& verbs);
std::string helpText(const VerbSpec& verb);

// "key=value" of --prop, with the option named in the error.
std::vector<rtcontrol::NameValue> propertyOptions(const Invocation& invocation);

}  // namespace rtctl
