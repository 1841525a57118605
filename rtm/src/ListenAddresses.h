// The TCP addresses this process listens on, read from the kernel's socket tables, so that
// the line a program prints at start names what is really open.
#ifndef RTM_SRC_LISTENADDRESSES_H
#define RTM_SRC_LISTENADDRESSES_H

#include <string>
#include <vector>

namespace rtm {
struct ListenAddress {
  std::string host;  // "0.0.0.0" or "::" for every interface
  int port;
  bool everyInterface() const { return host == "0.0.0.0" || host == "::"; }
};

// The listening sockets of this process (IPv4 and IPv6), in the kernel's order.
std::vector<ListenAddress> listeningAddresses();
// The addresses of this machine's interfaces that are up (IPv4 first).
std::vector<std::string> interfaceAddresses();
// "listening on 127.0.0.1:2810" or, for a wildcard socket, "listening on every interface,
// port 2810 (127.0.0.1, 10.0.0.5)".
std::string describeListening(const std::vector<ListenAddress>& sockets,
                              const std::vector<std::string>& interfaces);
}  // namespace rtm

#endif
