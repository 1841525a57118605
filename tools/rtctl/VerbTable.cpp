// The table of rtctl's verbs, and the help verb that reads it.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Verbs.h"
#include "common/Console.h"

namespace rtctl {

const std::vector<Verb>& verbs() {
  // Built on the first call and kept until the program ends, so the pointers that findVerb and
  // findVerbSpec return into it stay valid. The order here is the order of the help list.
  static const std::vector<Verb> table = {
      lsVerb(),    catVerb(),   conVerb(),      disconVerb(), actVerb(),   deactVerb(),
      resetVerb(), exitVerb(),  confVerb(),     injectVerb(), printVerb(), logVerb(),
      waitVerb(),  watchVerb(), delVerb(),      saveVerb(),   loadVerb(),  startVerb(),
      stopVerb(),  checkVerb(), teardownVerb(), flushVerb(),  helpVerb(),
  };
  return table;
}

// Null for an unknown name; callers that pass text from the operator must test for it, as runHelp
// does.
const Verb* findVerb(const std::string& name) {
  for (const auto& verb : verbs())
    if (name == verb.spec.name) return &verb;
  return nullptr;
}

const VerbSpec* findVerbSpec(const std::string& name) {
  const Verb* verb = findVerb(name);
  return verb ? &verb->spec : nullptr;
}

// Opens the client on the first call and returns the same one afterwards. A malformed -n is a
// usage error, while a failed opening is a ToolError that keeps the library's exit code. Without
// -n the list in the options stays at its default.
rtcontrol::Client& Context::client() {
  if (!client_) {
    rtcontrol::ClientOptions options;
    if (!invocation.namingServices.empty()) {
      rtcontrol::Result<std::vector<std::string>> given =
          rtcontrol::parseNamingServices(invocation.namingServices);
      if (!given)
        throw UsageError("-n: " + given.error().message +
                         "\nusage: rtctl [-n host[:port],...] [--endpoint host[:port]] VERB ...");
      options.namingServices = *given;
    }
    options.endpoint = invocation.endpoint;
    rtcontrol::Result<std::unique_ptr<rtcontrol::Client>> opened = rtcontrol::Client::open(options);
    if (!opened) throw ToolError(opened.error().message, opened.error().exitCode);
    client_ = std::move(opened.value());
  }
  return *client_;
}

void reportFailure(const std::string& line) {
  common::writeLine("rtctl: " + line, common::Stream::Err);
}

namespace {
// A signal handler may do very little; setting a flag of this type is allowed, and the loops look
// at it later.
volatile sig_atomic_t g_interrupted = 0;
void onInterrupt(int) { g_interrupted = 1; }
}  // namespace

void stopOnSignals() {
  signal(SIGINT, onInterrupt);
  signal(SIGTERM, onInterrupt);
}

bool interrupted() { return g_interrupted != 0; }

bool sleepUnlessInterrupted(double seconds) {
  using Seconds = std::chrono::duration<double>;
  // The steady clock keeps the length right when the system time is changed.
  const auto end = std::chrono::steady_clock::now() + Seconds(seconds);
  while (!interrupted()) {
    double left = Seconds(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return true;
    // Short steps bound how late a signal is noticed: 0.12 seconds are slept as about 0.05, 0.05
    // and 0.02, with the flag tested before each.
    std::this_thread::sleep_for(Seconds(std::min(left, 0.05)));
  }
  return false;
}

namespace {

// Never asks the context for its client, so help works without an ORB or a naming service.
int runHelp(Context& context) {
  const auto& operands = context.invocation.operands;
  if (operands.empty()) {
    std::vector<const VerbSpec*> specs;
    for (const auto& verb : verbs()) specs.push_back(&verb.spec);
    common::writeText(helpText(specs));
    return 0;
  }
  const VerbSpec* verb = findVerbSpec(operands[0]);
  if (!verb) throw UsageError("unknown verb '" + operands[0] + "'; 'rtctl help' lists them");
  common::writeText(helpText(*verb));
  return 0;
}

}  // namespace

Verb helpVerb() { return {{"help", "[VERB]", "explain rtctl or one verb", "", 0, 1, {}}, runHelp}; }

}  // namespace rtctl
