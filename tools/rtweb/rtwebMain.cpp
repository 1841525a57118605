// rtweb: the system editor in the browser. Serves one web application that shows the
// components found in the naming services, wires and runs them, and shows what they made.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <thread>

#include "WebServer.h"
#include "common/Console.h"

namespace {

// Stops the server from a thread of its own when SIGINT or SIGTERM arrives.
void stopOnSignals(rtweb::WebServer& server) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([&server, signals] {
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
  }).detach();
}

// Says where the server is. The token goes only where no one else reads it: into the
// --url-file (mode 0600) or to a terminal; standard output sent into a file or a pipe (a log,
// perhaps in a folder that is served) gets the URL without it.
bool announce(const rtweb::WebServer& server, const std::string& urlFile) {
  if (!urlFile.empty()) {
    int fd = ::open(urlFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    std::string text = server.url() + "\n";
    bool written = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
                   ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0) ::close(fd);
    if (!written) {
      common::writeLine("rtweb: cannot write the URL into " + urlFile + ": " + std::strerror(errno),
                        common::Stream::Err);
      return false;
    }
    common::writeLine("rtweb: serving " + server.origin() + " (its URL with the token is in " +
                      urlFile + ")");
  } else if (::isatty(STDOUT_FILENO)) {
    common::writeLine("rtweb: serving " + server.url());
  } else {
    common::writeLine("rtweb: serving " + server.origin() +
                      " (its token is printed only to a terminal, or written by --url-file FILE)");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  rtweb::WebOptions options;
  try {
    options = rtweb::parseWebOptions(std::vector<std::string>(argv + 1, argv + argc), RTWEB_APP_DIR,
                                     RTWEB_SYSTEMS_DIR);
  } catch (const rtweb::OptionError& error) {
    common::writeLine(std::string("rtweb: ") + error.what(), common::Stream::Err);
    common::writeText(rtweb::webUsage(), common::Stream::Err);
    return 2;
  }
  if (options.help) {
    common::writeText(rtweb::webUsage());
    return 0;
  }
  if (!rtweb::isLoopbackHost(options.host))
    common::writeLine(
        "rtweb: WARNING: serving on " + options.host +
            ", reachable from other machines; anyone who learns the URL can drive the system",
        common::Stream::Err);
  try {
    rtweb::WebServer server(options, rtweb::makeToken());
    if (!options.urlFile.empty() && server.serves(options.urlFile)) {
      common::writeLine("rtweb: --url-file " + options.urlFile +
                            " lies inside a folder rtweb serves: the token would be served with it",
                        common::Stream::Err);
      return 1;
    }
    std::string why;
    if (!server.bind(&why)) {
      common::writeLine("rtweb: " + why, common::Stream::Err);
      return 1;
    }
    if (!announce(server, options.urlFile)) return 1;
    stopOnSignals(server);
    server.run();
  } catch (const std::exception& error) {
    common::writeLine(std::string("rtweb: ") + error.what(), common::Stream::Err);
    return 1;
  }
  return 0;
}
