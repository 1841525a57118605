// The command line of rtweb.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace rtweb {

struct WebOptions {
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string namingServices;  // -n; empty: RTCTL_NAMESERVERS, rtc.conf, localhost
  std::string appFolder;       // the web application's files
  std::string systemsFolder;   // profiles offered for opening
  // The folders of outputs served, named by the operator; the folders the components report
  // are served only inside them.
  std::vector<std::string> results;
  std::vector<std::string> allowedHosts;  // names the Host header may give besides loopback's
  std::string urlFile;                    // where the URL with the token goes (mode 0600)
  bool help = false;
};

class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws OptionError for a wrong command line.
WebOptions parseWebOptions(const std::vector<std::string>& args, const std::string& defaultApp,
                           const std::string& defaultSystems);
std::string webUsage();

// Whether the host is a loopback address (the only ones served without a warning).
bool isLoopbackHost(const std::string& host);

// Whether a request's Host header names this server: a loopback name, the listening address
// itself (unless it is a wildcard) or a name of --allow-host, each with the port (without it
// on port 80). Any other name may be one that a foreign site made resolve to this machine.
bool isAllowedHost(const std::string& header, const WebOptions& options, int port);

// A fresh random token of 64 hexadecimal digits (256 bits).
std::string makeToken();
// Compares in time independent of where the texts differ.
bool sameToken(const std::string& given, const std::string& expected);

}  // namespace rtweb
