/*
 * Finds the TCP addresses this process listens on and words them for a log line, using Linux's
 * /proc. The inodes of the process's own sockets are collected first, then used to pick its
 * entries from the kernel's tables, which list the sockets of all processes in the network
 * namespace. describeListening() combines the result with the addresses of the interfaces.
 */
#include "ListenAddresses.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace rtm {
namespace {
// The inodes of this process's sockets ("socket:[12345]" links in /proc/self/fd).
std::set<unsigned long> ownSocketInodes() {
  std::set<unsigned long> inodes;
  DIR* dir = opendir("/proc/self/fd");
  // Without the directory the set is empty, and readTable() then accepts no entry.
  if (dir == 0) {
    return inodes;
  }
  while (dirent* entry = readdir(dir)) {
    char target[64] = {0};
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it. Longer
    // targets are cut, which is harmless, as a socket link fits.
    ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
    unsigned long inode = 0;
    if (length > 0 && std::sscanf(target, "socket:[%lu]", &inode) == 1) {
      inodes.insert(inode);
    }
  }
  closedir(dir);
  return inodes;
}

// Addresses in /proc/net/tcp* are the bytes of the address as the kernel stores them,
// printed as 32-bit words in host order.
std::string hostOf(const std::string& hex, bool v6) {
  unsigned char bytes[16] = {0};
  size_t words = v6 ? 4 : 1;
  for (size_t w = 0; w < words && hex.size() >= (w + 1) * 8; ++w) {
    uint32_t word = static_cast<uint32_t>(std::strtoul(hex.substr(w * 8, 8).c_str(), 0, 16));
    for (int b = 0; b < 4; ++b) {
      // Takes the lowest byte first: "0100007F" becomes 7F 00 00 01, that is 127.0.0.1. This
      // undoes the word order of a little-endian host. An IPv6 address is four such words.
      bytes[w * 4 + b] = static_cast<unsigned char>(word >> (8 * b));
    }
  }
  char text[INET6_ADDRSTRLEN] = {0};
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes, text, sizeof(text));
  return text;
}

void readTable(const char* path, bool v6, const std::set<unsigned long>& own,
               std::vector<ListenAddress>& sockets) {
  // If the table cannot be opened, as tcp6 without IPv6, the reads fail and nothing is added.
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    const std::string::size_type colon = local.find(':');
    // State 0A is TCP_LISTEN. Lines too short to yield an inode fail the stream and are skipped
    // with the sockets of other processes.
    if (!fields || state != "0A" || colon == std::string::npos || own.count(inode) == 0) {
      continue;
    }
    ListenAddress address;
    address.host = hostOf(local.substr(0, colon), v6);
    // Address and port are both hexadecimal: in "0100007F:1F90" the port is 8080.
    address.port = static_cast<int>(std::strtol(local.substr(colon + 1).c_str(), 0, 16));
    sockets.push_back(address);
  }
}
}  // namespace

std::vector<ListenAddress> listeningAddresses() {
  const std::set<unsigned long> own = ownSocketInodes();
  std::vector<ListenAddress> sockets;
  readTable("/proc/self/net/tcp", false, own, sockets);
  readTable("/proc/self/net/tcp6", true, own, sockets);
  return sockets;
}

std::vector<std::string> interfaceAddresses() {
  std::vector<std::string> v4, v6;
  ifaddrs* list = 0;
  if (getifaddrs(&list) != 0) {
    return v4;
  }
  for (ifaddrs* entry = list; entry != 0; entry = entry->ifa_next) {
    // getifaddrs may report an interface without an address; such entries and interfaces that are
    // down are left out.
    if (entry->ifa_addr == 0 || (entry->ifa_flags & IFF_UP) == 0) {
      continue;
    }
    char text[INET6_ADDRSTRLEN] = {0};
    if (entry->ifa_addr->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                sizeof(text));
      v4.push_back(text);
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(entry->ifa_addr)->sin6_addr, text,
                sizeof(text));
      v6.push_back(text);
    }
  }
  freeifaddrs(list);
  // IPv4 addresses come first, whatever order the system lists them in.
  v4.insert(v4.end(), v6.begin(), v6.end());
  return v4;
}

std::string describeListening(const std::vector<ListenAddress>& sockets,
                              const std::vector<std::string>& interfaces) {
  if (sockets.empty()) {
    return "listening on no TCP address";
  }
  std::string text = "listening on ";
  for (size_t i = 0; i < sockets.size(); ++i) {
    if (i > 0) {
      text += ", ";
    }
    const ListenAddress& socket = sockets[i];
    if (socket.everyInterface()) {
      text += "every interface, port " + std::to_string(socket.port) + " (";
      for (size_t k = 0; k < interfaces.size(); ++k) {
        text += (k > 0 ? ", " : "") + interfaces[k];
      }
      text += ")";
    } else if (socket.host.find(':') != std::string::npos) {
      // Square brackets keep the colons of an IPv6 address apart from the port, as in
      // "[::1]:2810".
      text += "[" + socket.host + "]:" + std::to_string(socket.port);
    } else {
      text += socket.host + ":" + std::to_string(socket.port);
    }
  }
  return text;
}
}  // namespace rtm
