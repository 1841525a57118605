/*
 * Turns rtweb's command line into WebOptions, and holds the checks that decide whether a request's
 * Host header and token are accepted. Parsing throws OptionError at the first argument it cannot
 * take. The listening host and the allowed names it stores are what the Host check later compares
 * with, so both sides must agree on how an IPv6 address is written: without brackets in the
 * listening host, with them in a header.
 */
#include "WebOptions.h"

#include <cctype>
#include <fstream>
#include <random>

namespace rtweb {

namespace {

// The length is checked before the conversion: five digits make at most 99999, which std::stoi
// always takes. The digit test also keeps out signs and spaces.
int parsePort(const std::string& text, const std::string& whole) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    throw OptionError("--listen takes HOST:PORT, not '" + whole + "'");
  int port = std::stoi(text);
  if (port < 0 || port > 65535) throw OptionError("--listen: port " + text + " is out of range");
  return port;
}

// A name or IPv4 address, or an IPv6 address in brackets: no port, no user, no path.
bool isHostName(const std::string& name) {
  const char* const plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-";
  // The search starts after the opening bracket, so the first character outside the set must be
  // the closing one: in "[::1]" that is index 4, the last.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    return name.find_first_not_of("0123456789abcdefABCDEF:.", 1) == name.size() - 1;
  return !name.empty() && name.find_first_not_of(plain) == std::string::npos;
}

}  // namespace

std::string webUsage() {
  return "usage: rtweb [--listen HOST:PORT] [--allow-host NAME]... [-n HOST[:PORT][,...]] "
         "[--results DIR]... [--systems DIR] [--app DIR] [--url-file FILE]\n"
         "  --listen HOST:PORT  where to serve (default 127.0.0.1:8080; port 0 takes a free one)\n"
         "  --allow-host NAME   a name of this machine the browser may use besides loopback's\n"
         "  -n HOST[:PORT]      naming services, as for rtctl (default RTCTL_NAMESERVERS, "
         "rtc.conf, localhost)\n"
         "  --results DIR       a folder of outputs to show; the folders the components report\n"
         "                      are shown when they lie inside one\n"
         "  --systems DIR       the folder of system profiles offered for opening\n"
         "  --app DIR           the web application's files\n"
         "  --url-file FILE     writes the URL with its token there (only its owner reads it);\n"
         "                      without it the token is printed only to a terminal\n";
}

// Repeated --results and --allow-host add up, while for the other options with a value the last
// one wins. --help does not end the loop, so a bad argument after it still throws.
WebOptions parseWebOptions(const std::vector<std::string>& args, const std::string& defaultApp,
                           const std::string& defaultSystems) {
  WebOptions options;
  options.appFolder = defaultApp;
  options.systemsFolder = defaultSystems;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moves i past the value, so the loop does not read it as an option; whatever follows is
    // taken, even if it begins with a dash.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw OptionError(arg + " needs a value");
      return args[++i];
    };
    if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "--listen") {
      const std::string& text = value();
      // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8080"
      // gives the host "::1" and port 8080.
      size_t colon = text.rfind(':');
      if (colon == std::string::npos || colon == 0)
        throw OptionError("--listen takes HOST:PORT, not '" + text + "'");
      options.host = text.substr(0, colon);
      if (options.host.size() > 2 && options.host.front() == '[' && options.host.back() == ']')
        options.host = options.host.substr(1, options.host.size() - 2);
      options.port = parsePort(text.substr(colon + 1), text);
    } else if (arg == "-n") {
      options.namingServices = value();
    } else if (arg == "--results") {
      options.results.push_back(value());
    } else if (arg == "--systems") {
      options.systemsFolder = value();
    } else if (arg == "--app") {
      options.appFolder = value();
    } else if (arg == "--allow-host") {
      const std::string& name = value();
      if (!isHostName(name))
        throw OptionError("--allow-host takes a host name or address without a port, not '" + name +
                          "'");
      options.allowedHosts.push_back(name);
    } else if (arg == "--url-file") {
      options.urlFile = value();
    } else {
      throw OptionError("unknown option '" + arg + "'");
    }
  }
  return options;
}

bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || host.compare(0, 4, "127.") == 0 || host == "::1";
}

namespace {

std::string lowered(std::string text) {
  // The cast matters because std::tolower is undefined for negative values, which a plain char can
  // hold.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An address as it stands in a Host header: IPv6 ones in brackets.
std::string hostForm(const std::string& name) {
  return name.find(':') != std::string::npos && name.front() != '[' ? "[" + name + "]" : name;
}

}  // namespace

// A wildcard listening address is no name to put in a header, so it is left out. The port must
// match too, except that 80 may be missing, as clients omit HTTP's default: "LOCALHOST:8080"
// passes on port 8080, "localhost" alone does not.
bool isAllowedHost(const std::string& header, const WebOptions& options, int port) {
  std::vector<std::string> names = {"127.0.0.1", "localhost", "[::1]"};
  if (options.host != "0.0.0.0" && options.host != "::" && !options.host.empty())
    names.push_back(hostForm(options.host));
  for (const auto& name : options.allowedHosts) names.push_back(hostForm(name));
  std::string given = lowered(header);
  for (const auto& name : names) {
    std::string wanted = lowered(name);
    if (given == wanted + ":" + std::to_string(port) || (port == 80 && given == wanted))
      return true;
  }
  return false;
}

std::string makeToken() {
  std::random_device device;  // /dev/urandom on Linux
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    // Eight draws of four bytes give 64 digits. Bytes are taken from the low end: 0x1234abcd
    // becomes "cdab3412".
    unsigned value = device();
    for (int k = 0; k < 4; ++k, value >>= 8) {
      token += digits[(value >> 4) & 15];
      token += digits[value & 15];
    }
  }
  return token;
}

// Differences are gathered over the whole length instead of returning at the first one, so the
// time taken does not tell how many leading characters were right. An empty expected token matches
// nothing.
bool sameToken(const std::string& given, const std::string& expected) {
  if (given.size() != expected.size() || expected.empty()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < given.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return difference == 0;
}

}  // namespace rtweb
