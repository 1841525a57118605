/*
 * Turns the command line into a WebOptions and provides the checks on host and token that the
 * server relies on. Parsing makes a single pass and throws OptionError at the first thing it
 * cannot accept, so a returned WebOptions has a nonempty host and a port from 0 to 65535. Folders
 * are taken as written and not looked at here.
 */
#include "WebOptions.h"

#include <fstream>
#include <random>

namespace rtweb {

namespace {

// The length and digit tests come first, so that std::stoi neither throws nor overflows: at most
// 99999 reaches it, and the range test refuses what lies above 65535. whole is there only for the
// message.
int parsePort(const std::string& text, const std::string& whole) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    throw OptionError("--listen takes HOST:PORT, not '" + whole + "'");
  int port = std::stoi(text);
  if (port < 0 || port > 65535) throw OptionError("--listen: port " + text + " is out of range");
  return port;
}

}  // namespace

std::string webUsage() {
  return "usage: rtweb [--listen HOST:PORT] [-n HOST[:PORT][,...]] [--results DIR]... [--systems "
         "DIR] [--app DIR]\n"
         "  --listen HOST:PORT  where to serve (default 127.0.0.1:8080; port 0 takes a free one)\n"
         "  -n HOST[:PORT]      naming services, as for rtctl (default RTCTL_NAMESERVERS, "
         "rtc.conf, localhost)\n"
         "  --results DIR       a folder of outputs to show besides those the components report\n"
         "  --systems DIR       the folder of system profiles offered for opening\n"
         "  --app DIR           the web application's files\n";
}

// A repeated option replaces the earlier value, except --results, which collects. --help does not
// end the pass, so a wrong option after it still throws.
WebOptions parseWebOptions(const std::vector<std::string>& args, const std::string& defaultApp,
                           const std::string& defaultSystems) {
  WebOptions options;
  options.appFolder = defaultApp;
  options.systemsFolder = defaultSystems;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Steps i onto the value, so the loop does not read it as an option. The next argument is
    // taken whatever it looks like, even with a leading dash. arg still names the option
    // afterwards, as it was bound before the step.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw OptionError(arg + " needs a value");
      return args[++i];
    };
    if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "--listen") {
      const std::string& text = value();
      // The last colon parts host from port, since an IPv6 address has colons of its own:
      // "[::1]:0" gives "[::1]" and "0". The brackets are then removed; WebServer::url puts them
      // back.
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
    } else {
      throw OptionError("unknown option '" + arg + "'");
    }
  }
  return options;
}

// Compares the text and looks nothing up. An IPv6 host must come without brackets, as
// parseWebOptions leaves it.
bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || host.compare(0, 4, "127.") == 0 || host == "::1";
}

std::string makeToken() {
  std::random_device device;  // /dev/urandom on Linux
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    // Eight draws of 32 bits give eight digits each. Bytes are taken from the low end, the high
    // half of each first: 0x12345678 becomes "78563412".
    unsigned value = device();
    for (int k = 0; k < 4; ++k, value >>= 8) {
      token += digits[(value >> 4) & 15];
      token += digits[value & 15];
    }
  }
  return token;
}

bool sameToken(const std::string& given, const std::string& expected) {
  // An empty expected token matches nothing, not even an empty given one, so a missing token
  // cannot open the way.
  if (given.size() != expected.size() || expected.empty()) return false;
  unsigned char difference = 0;
  // The differences of all characters are gathered before the verdict; leaving the loop at the
  // first one would make the time depend on its place.
  for (size_t i = 0; i < given.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return difference == 0;
}

}  // namespace rtweb
