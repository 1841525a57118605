#include "CommandLine.h"

#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace rtctl {

namespace {

const char* const kNameHelp =
    "NAME is an instance name with its kind, as PairMatcher0.rtc, looked up under the\n"
    "context of this host (<hostname>.host_cxt), or a full naming path such as\n"
    "myhost.host_cxt/PairMatcher0.rtc.";

std::vector<VerbSpec> makeVerbs() {
  return {
      {"ls", "", "list the components in the naming service with their states",
       "Prints one line per component: its naming path and its state (Created, Inactive,\n"
       "Active, Error), or Unreachable when its process does not answer.",
       0, 0, {}},
      {"cat", "NAME", "show a component: profile, ports, execution context, configuration",
       "Shows the profile, every port with its type, data type and connections, the rate\n"
       "of the execution context and the configuration sets.",
       1, 1, {}},
      {"con", "A:port B:port [--prop key=value]...", "connect two ports",
       "Connects port 'port' of component A with a port of component B. Data ports get\n"
       "push, corba_cdr, flush and little-endian CDR unless --prop says otherwise, e.g.\n"
       "--prop dataport.subscription_type=new. Both data ports must carry the same type.",
       2, 2, {{"--prop", Arity::One, "key=value added to the connector properties"}}},
      {"discon", "A:port [B:port]", "disconnect two ports, or every connection of one port",
       "Removes the connections between the two ports; with one port, all of its\n"
       "connections.",
       1, 2, {}},
      {"act", "NAME...", "activate components", "Activates each component in its first execution context.", 1, -1, {}},
      {"deact", "NAME...", "deactivate components", "Deactivates each component in its first execution context.", 1, -1, {}},
      {"reset", "NAME...", "reset components from the error state",
       "Resets each component in its first execution context; it returns to Inactive.", 1, -1, {}},
      {"exit", "NAME...", "make components exit",
       "Asks each component to finalize itself; it leaves the naming service.", 1, -1, {}},
      {"conf", "NAME [set KEY VALUE | get KEY] [--set SETNAME]", "show or change configuration",
       "Without a sub-command prints every configuration set and marks the active one.\n"
       "'set KEY VALUE' changes a parameter of the active set and activates the set again,\n"
       "so the component takes the value between its callbacks. 'get KEY' prints a value.\n"
       "--set SETNAME works on that set instead of the active one; alone it activates it.",
       1, 4, {{"--set", Arity::One, "the configuration set to read, change or activate"}}},
      {"inject",
       "NAME:port --string S | --strings S... | --short N | --image FILE | --images FILE... "
       "[--time SEC:NSEC] [--prop key=value]...",
       "send one value to an in port",
       "Connects to the in port, sends one value and disconnects. The form must fit the\n"
       "data type of the port:\n"
       "  --string S        IDL:RTC/TimedString:1.0\n"
       "  --strings S...    IDL:RTC/TimedStringSeq:1.0 (the words up to the next option)\n"
       "  --short N         IDL:RTC/TimedShort:1.0\n"
       "  --image FILE      IDL:RTC/CameraImage:1.0\n"
       "  --images FILE...  IDL:RTC/MultiCameraImages:1.0, images in the order given\n"
       "Image files are read as 8-bit blue-green-red images of any size (bpp 24, format\n"
       "\"bitmap\"); the word empty: in place of a file sends an image of 0 x 0 pixels.\n"
       "--time SEC:NSEC sets the time stamp (default: now); --prop key=value\n"
       "adds to the connector properties (e.g. dataport.serializer.cdr.endian=big).",
       1, 1,
       {{"--string", Arity::One, "a TimedString"},
        {"--strings", Arity::Many, "a TimedStringSeq"},
        {"--short", Arity::One, "a TimedShort"},
        {"--image", Arity::One, "a CameraImage from an image file"},
        {"--images", Arity::Many, "a MultiCameraImages from image files"},
        {"--time", Arity::One, "time stamp SEC:NSEC"},
        {"--prop", Arity::One, "key=value added to the connector properties"}}},
      {"print", "NAME:port [--count N] [--timeout S] [--save DIR] [--hex] [--prop key=value]...",
       "print the values an out port writes",
       "Connects to the out port and prints one line per value: strings as text (a\n"
       "string sequence as its length and then one line per string), numbers as numbers,\n"
       "images as count, width x height, bpp, format and the CRC-32 of the pixels, the\n"
       "system's result types as their lengths and key fields. --save DIR writes each\n"
       "received image as DIR/<arrival>_<index>.png (0001_0.png first). --hex also prints\n"
       "the bytes as received; --prop key=value adds to the connector properties. Ends\n"
       "with exit code 0 after --count values, non-zero when --timeout seconds pass first\n"
       "or the component drops the connection or ends.",
       1, 1,
       {{"--count", Arity::One, "number of values to print, then exit"},
        {"--timeout", Arity::One, "seconds to wait for them"},
        {"--save", Arity::One, "directory for received images"},
        {"--hex", Arity::Flag, "print the received bytes"},
        {"--prop", Arity::One, "key=value added to the connector properties"}}},
      {"wait", "NAME --state active|inactive|error [--timeout S]", "wait for a component state",
       "Waits until the component is bound in the naming service and in the state\n"
       "(default timeout 30 s); exit code non-zero when the time passes first.",
       1, 1,
       {{"--state", Arity::One, "active, inactive or error"},
        {"--timeout", Arity::One, "seconds to wait"}}},
      {"help", "[VERB]", "explain rtctl or one verb", "", 0, 1, {}},
  };
}

}  // namespace

const std::vector<VerbSpec>& verbs() {
  static const std::vector<VerbSpec> table = makeVerbs();
  return table;
}

const VerbSpec* findVerb(const std::string& name) {
  for (const auto& verb : verbs())
    if (name == verb.name) return &verb;
  return nullptr;
}

std::string Invocation::value(const std::string& option, const std::string& fallback) const {
  auto it = options.find(option);
  return it == options.end() || it->second.empty() ? fallback : it->second.back();
}

const std::vector<std::string>& Invocation::values(const std::string& option) const {
  static const std::vector<std::string> none;
  auto it = options.find(option);
  return it == options.end() ? none : it->second;
}

Invocation parseCommandLine(const std::vector<std::string>& args) {
  Invocation invocation;
  std::vector<std::string> rest;
  // Global options may stand anywhere.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-n" || arg == "--endpoint") {
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      (arg == "-n" ? invocation.namingService : invocation.endpoint) = args[++i];
    } else if (arg == "-h" || arg == "--help") {
      rest.insert(rest.begin(), "help");
    } else {
      rest.push_back(arg);
    }
  }
  if (rest.empty()) throw UsageError("no verb given; 'rtctl help' lists them");
  invocation.verb = rest[0];
  const VerbSpec* verb = findVerb(invocation.verb);
  if (!verb) throw UsageError("unknown verb '" + invocation.verb + "'; 'rtctl help' lists them");

  for (size_t i = 1; i < rest.size(); ++i) {
    const std::string& arg = rest[i];
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      invocation.operands.push_back(arg);
      continue;
    }
    const OptionSpec* option = nullptr;
    for (const auto& candidate : verb->options)
      if (arg == candidate.name) option = &candidate;
    if (!option) throw UsageError(invocation.verb + ": unknown option " + arg);
    auto& values = invocation.options[arg];
    if (option->arity == Arity::One) {
      if (i + 1 >= rest.size()) throw UsageError(invocation.verb + ": " + arg + " needs a value");
      values.push_back(rest[++i]);
    } else if (option->arity == Arity::Many) {
      while (i + 1 < rest.size() && rest[i + 1].compare(0, 2, "--") != 0) values.push_back(rest[++i]);
      if (values.empty()) throw UsageError(invocation.verb + ": " + arg + " needs at least one value");
    }
  }
  int count = static_cast<int>(invocation.operands.size());
  if (count < verb->minOperands || (verb->maxOperands >= 0 && count > verb->maxOperands))
    throw UsageError("usage: rtctl " + invocation.verb + " " + verb->synopsis);
  return invocation;
}

double parseSeconds(const std::string& option, const std::string& text) {
  char* end = nullptr;
  errno = 0;
  double seconds = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds < 0)
    throw UsageError(option + " takes a number of seconds, not '" + text + "'");
  return seconds;
}

long parseInteger(const std::string& option, const std::string& text, long min, long max) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || *end != '\0' || errno != 0 ||
      value < min || value > max)
    throw UsageError(option + " takes a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not '" + text + "'");
  return value;
}

std::string helpText() {
  std::ostringstream text;
  text << "usage: rtctl [-n host:port] [--endpoint host[:port]] VERB ...\n"
          "Operates RT-Components through the naming service: -n names it, else\n"
          "corba.nameservers of ./rtc.conf, else localhost:2809. --endpoint is where the\n"
          "ports rtctl hosts for inject and print listen (default 127.0.0.1 when the naming\n"
          "service is on this machine's loopback, else every interface).\n\nverbs:\n";
  for (const auto& verb : verbs()) {
    std::string name = verb.name;
    text << "  " << name << std::string(name.size() < 8 ? 8 - name.size() : 1, ' ') << verb.summary << "\n";
  }
  text << "\n" << kNameHelp << "\n'rtctl help VERB' explains a verb.\n";
  return text.str();
}

std::string helpText(const VerbSpec& verb) {
  std::ostringstream text;
  text << "usage: rtctl " << verb.name << " " << verb.synopsis << "\n" << verb.summary << ".\n";
  if (*verb.details) text << verb.details << "\n";
  for (const auto& option : verb.options)
    text << "  " << option.name << (option.arity == Arity::Flag ? "" : option.arity == Arity::One ? " V" : " V...")
         << ": " << option.help << "\n";
  if (std::string(verb.synopsis).find("NAME") != std::string::npos) text << kNameHelp << "\n";
  return text.str();
}

}  // namespace rtctl
