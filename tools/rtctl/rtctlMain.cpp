// rtctl: the operator tool. Lists, inspects, connects, activates and configures
// RT-Components through the naming service, and sends values to and reads values from
// their data ports.
#include <map>

#include "CommandLine.h"
#include "Session.h"
#include "Verbs.h"
#include "common/Console.h"

namespace {

using Verb = int (*)(rtctl::Session&, const rtctl::Invocation&);

const std::map<std::string, Verb>& verbFunctions() {
  static const std::map<std::string, Verb> table = {
      {"ls", rtctl::runLs},           {"cat", rtctl::runCat},       {"con", rtctl::runCon},
      {"discon", rtctl::runDiscon},   {"act", rtctl::runLifecycle}, {"deact", rtctl::runLifecycle},
      {"reset", rtctl::runLifecycle}, {"exit", rtctl::runLifecycle}, {"conf", rtctl::runConf},
      {"inject", rtctl::runInject},   {"print", rtctl::runPrint},   {"wait", rtctl::runWait},
  };
  return table;
}

int help(const rtctl::Invocation& invocation) {
  if (invocation.operands.empty()) {
    common::writeText(rtctl::helpText());
    return 0;
  }
  const rtctl::VerbSpec* verb = rtctl::findVerb(invocation.operands[0]);
  if (!verb) throw rtctl::UsageError("unknown verb '" + invocation.operands[0] + "'; 'rtctl help' lists them");
  common::writeText(rtctl::helpText(*verb));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    rtctl::Invocation invocation = rtctl::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (invocation.verb == "help") return help(invocation);
    rtctl::Session session(invocation);
    return verbFunctions().at(invocation.verb)(session, invocation);
  } catch (const rtctl::ToolError& error) {
    common::writeLine(std::string("rtctl: ") + error.what(), common::Stream::Err);
    return error.exitCode();
  } catch (const CORBA::Exception& error) {
    common::writeLine(std::string("rtctl: unexpected CORBA exception ") + error._name(), common::Stream::Err);
    return 1;
  } catch (const std::exception& error) {
    common::writeLine(std::string("rtctl: ") + error.what(), common::Stream::Err);
    return 1;
  }
}
