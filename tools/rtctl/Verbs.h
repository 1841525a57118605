// The verbs of rtctl. Each verb is a spec (its synopsis, help and options) and a function
// that runs it through the rtcontrol library and prints what it returns. A verb lives in
// a file of its own or beside its kin, returns its spec and function from a function
// declared here, and is listed once in VerbTable.cpp.
#pragma once

#include <memory>

#include "Client.h"
#include "CommandLine.h"

namespace rtctl {

// What a verb works with: its command line and the client, opened on first use (help
// texts and wrong command lines need no ORB).
class Context {
 public:
  explicit Context(const Invocation& invocation) : invocation(invocation) {}
  // Throws ToolError / UsageError when the naming services are malformed.
  rtcontrol::Client& client();
  const Invocation& invocation;

 private:
  std::unique_ptr<rtcontrol::Client> client_;
};

// Returns the exit code; failures the operator must read are thrown as ToolError.
using VerbFunction = int (*)(Context& context);

struct Verb {
  VerbSpec spec;
  VerbFunction run;
};

// Every verb, in the order help lists them.
const std::vector<Verb>& verbs();
const Verb* findVerb(const std::string& name);

// The verbs, by file.
Verb lsVerb();  // ComponentVerbs.cpp
Verb catVerb();
Verb actVerb();
Verb deactVerb();
Verb resetVerb();
Verb exitVerb();
Verb waitVerb();
Verb confVerb();
Verb delVerb();
Verb conVerb();  // PortVerbs.cpp
Verb disconVerb();
Verb injectVerb();  // DataVerbs.cpp
Verb printVerb();
Verb logVerb();    // LogVerb.cpp
Verb watchVerb();  // WatchVerb.cpp
Verb saveVerb();   // ProfileVerbs.cpp
Verb loadVerb();
Verb teardownVerb();
Verb startVerb();
Verb stopVerb();
Verb checkVerb();
Verb flushVerb();  // FlushVerb.cpp
Verb helpVerb();   // VerbTable.cpp

// The value of a Result, or its error thrown as ToolError (exit code kept).
template <typename T>
T must(rtcontrol::Result<T> result) {
  if (!result.ok()) throw ToolError(result.error().message, result.error().exitCode);
  return std::move(result.value());
}

// Prints "rtctl: " and the line on standard error.
void reportFailure(const std::string& line);

// Verbs that run until stopped: after stopOnSignals(), Ctrl-C and SIGTERM no longer end
// the process but make interrupted() true, so the verb ends its work cleanly.
void stopOnSignals();
bool interrupted();
// Sleeps up to seconds, in short steps; false when interrupted() came first.
bool sleepUnlessInterrupted(double seconds);

}  // namespace rtctl
