/*
 * Turns the words of a command line into an Invocation and writes the help, both from the same
 * VerbSpec entries. Parsing goes over the words twice: the first pass takes out the global
 * options, and the second reads the rest against the options of the verb, which is known only
 * then. Verbs later fetch their options through value and values and have the texts checked by
 * parseSeconds, parseInteger or propertyOptions. Wrong input ends in a UsageError, either while
 * parsing or in these checks.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace rtctl {

namespace {

const char* const kNameHelp =
    "NAME is an instance name with its kind, as PairMatcher0.rtc, looked up under the\n"
    "context of this host (<hostname>.host_cxt) of each naming service, else anywhere when\n"
    "only one binding has it; a naming path such as myhost.host_cxt/PairMatcher0.rtc; or a\n"
    "full path /127.0.0.1:2809/myhost.host_cxt/PairMatcher0.rtc. Where a verb takes several\n"
    "components, NAME may be a pattern with * ? [...] ('Pair*', quoted for the shell).";

// The synopsis decides whether the help explains NAME, so a verb that takes component names must
// spell the word in capitals there.
bool takesNames(const VerbSpec& verb) {
  return std::string(verb.synopsis).find("NAME") != std::string::npos;
}

}  // namespace

// The last value wins when an option is repeated: --count 3 --count 5 gives 5. A flag is stored
// without values and so gives the fallback too; ask has() about flags.
std::string Invocation::value(const std::string& option, const std::string& fallback) const {
  auto it = options.find(option);
  return it == options.end() || it->second.empty() ? fallback : it->second.back();
}

// The reference points into options, or to one shared empty list that outlives the call, so
// callers can loop over it without first checking for the option.
const std::vector<std::string>& Invocation::values(const std::string& option) const {
  static const std::vector<std::string> none;
  auto it = options.find(option);
  return it == options.end() ? none : it->second;
}

std::string versionLine() { return "rtctl 1.0"; }

Invocation parseCommandLine(const std::vector<std::string>& args) {
  Invocation invocation;
  std::vector<std::string> rest;
  // Global options may stand anywhere.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-n" || arg == "--endpoint") {
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      (arg == "-n" ? invocation.namingServices : invocation.endpoint) = args[++i];
    } else if (arg == "-h" || arg == "--help") {
      // Goes to the front so that help becomes the verb and the former verb its operand: act -h is
      // read as help act.
      rest.insert(rest.begin(), "help");
    } else if (arg == "--version") {
      invocation.version = true;
    } else {
      rest.push_back(arg);
    }
  }
  // Has to come before the check for a verb, since --version may stand alone.
  if (invocation.version) return invocation;
  if (rest.empty()) throw UsageError("no verb given; 'rtctl help' lists them");
  invocation.verb = rest[0];
  const VerbSpec* verb = findVerbSpec(invocation.verb);
  if (!verb) throw UsageError("unknown verb '" + invocation.verb + "'; 'rtctl help' lists them");

  for (size_t i = 1; i < rest.size(); ++i) {
    const std::string& arg = rest[i];
    const OptionSpec* option = nullptr;
    for (const auto& candidate : verb->options)
      if (arg == candidate.name) option = &candidate;
    if (!option) {
      // A longer word starting with -- is refused here; -x or a bare -- goes on as an operand.
      if (arg.size() >= 3 && arg.compare(0, 2, "--") == 0)
        throw UsageError(invocation.verb + ": unknown option " + arg);
      invocation.operands.push_back(arg);
      continue;
    }
    auto& values = invocation.options[arg];
    if (option->arity == Arity::One) {
      if (i + 1 >= rest.size()) throw UsageError(invocation.verb + ": " + arg + " needs a value");
      // The next word is taken whatever it looks like, so --short -5 works.
      values.push_back(rest[++i]);
    } else if (option->arity == Arity::Many) {
      // Only a word starting with -- ends the list, so -b or -5 stays a value.
      while (i + 1 < rest.size() && rest[i + 1].compare(0, 2, "--") != 0)
        values.push_back(rest[++i]);
      if (values.empty())
        throw UsageError(invocation.verb + ": " + arg + " needs at least one value");
    }
  }
  int count = static_cast<int>(invocation.operands.size());
  if (count < verb->minOperands || (verb->maxOperands >= 0 && count > verb->maxOperands))
    throw UsageError("usage: rtctl " + invocation.verb + " " + verb->synopsis);
  return invocation;
}

double parseSeconds(const std::string& option, const std::string& text) {
  char* end = nullptr;
  // strtod sets errno on overflow but never clears it, so an older error would make a good number
  // fail.
  errno = 0;
  double seconds = std::strtod(text.c_str(), &end);
  // Empty text needs its own test, because strtod then stops at the terminator as if everything
  // had been read. NaN does not compare below 0, so isfinite has to catch it.
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds < 0)
    throw UsageError(option + " takes a number of seconds, not '" + text + "'");
  return seconds;
}

long parseInteger(const std::string& option, const std::string& text, long min, long max) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  // strtol skips leading blanks, so they are refused by hand. In base 10 it stops at the x of
  // 0x10, which leaves text unread.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || *end != '\0' ||
      errno != 0 || value < min || value > max)
    throw UsageError(option + " takes a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not '" + text + "'");
  return value;
}

std::vector<rtcontrol::NameValue> propertyOptions(const Invocation& invocation) {
  std::vector<rtcontrol::NameValue> properties;
  for (const std::string& pair : invocation.values("--prop")) {
    // Splits at the first =, so a=b=c gives key a with value b=c, and a= gives an empty value,
    // while =b is refused.
    size_t equals = pair.find('=');
    if (equals == std::string::npos || equals == 0)
      throw UsageError(invocation.verb + ": --prop takes key=value, not '" + pair + "'");
    properties.push_back({pair.substr(0, equals), pair.substr(equals + 1)});
  }
  return properties;
}

std::string helpText(const std::vector<const VerbSpec*>& verbs) {
  std::ostringstream text;
  text << "usage: rtctl [-n host[:port],...] [--endpoint host[:port]] VERB ...\n"
          "       rtctl --version\n"
          "Operates RT-Components through the naming services: -n names them (several\n"
          "separated by commas), else the environment variable RTCTL_NAMESERVERS, else\n"
          "corba.nameservers of ./rtc.conf, else localhost:2809. --endpoint is where the ports\n"
          "rtctl hosts for inject and print listen (default 127.0.0.1 when every naming service\n"
          "is on this machine's loopback, else every interface).\n\nverbs:\n";
  size_t column = 0;  // the summaries start two spaces after the longest verb
  // With the verbs ls and deact the column is 5 + 2 = 7, so ls is followed by five spaces and
  // deact by two.
  for (const VerbSpec* verb : verbs) column = std::max(column, std::string(verb->name).size() + 2);
  for (const VerbSpec* verb : verbs) {
    const std::string name = verb->name;
    text << "  " << name << std::string(column - name.size(), ' ') << verb->summary << "\n";
  }
  text << "\n"
       << kNameHelp << "\n'rtctl help VERB' explains a verb. Exit status: 0 on success, 1 when\n"
       << "something fails (one line on standard error), 2 for a wrong command line.\n";
  return text.str();
}

std::string helpText(const VerbSpec& verb) {
  std::ostringstream text;
  text << "usage: rtctl " << verb.name << " " << verb.synopsis << "\n" << verb.summary << ".\n";
  // Looks at the first character, so details must point to a string; an empty one adds no blank
  // line.
  if (*verb.details) text << verb.details << "\n";
  for (const auto& option : verb.options)
    text << "  " << option.name
         << (option.arity == Arity::Flag  ? ""
             : option.arity == Arity::One ? " V"
                                          : " V...")
         << ": " << option.help << "\n";
  if (takesNames(verb)) text << kNameHelp << "\n";
  return text.str();
}

}  // namespace rtctl
