// rtweb: the system editor in the browser. Serves one web application that shows the
// components found in the naming services, wires and runs them, and shows what they made.
#include <signal.h>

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
    std::string why;
    if (!server.bind(&why)) {
      common::writeLine("rtweb: " + why, common::Stream::Err);
      return 1;
    }
    stopOnSignals(server);
    common::writeLine("rtweb: serving " + server.url());
    server.run();
  } catch (const std::exception& error) {
    common::writeLine(std::string("rtweb: ") + error.what(), common::Stream::Err);
    return 1;
  }
  return 0;
}
