// rtctl: the operator tool. Lists, inspects, connects, activates and configures
// RT-Components through the naming services, sends values to and reads values from their
// data ports, and saves, restores, starts, stops and checks whole systems as profiles.
// The work is done by the rtcontrol library; the verbs print what it returns.
#include "CommandLine.h"
#include "Verbs.h"
#include "common/Console.h"

int main(int argc, char** argv) {
  try {
    rtctl::Invocation invocation =
        rtctl::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (invocation.version) {
      common::writeLine(rtctl::versionLine());
      return 0;
    }
    rtctl::Context context(invocation);
    return rtctl::findVerb(invocation.verb)->run(context);
  } catch (const rtctl::ToolError& error) {
    rtctl::reportFailure(error.what());
    return error.exitCode();
  } catch (const CORBA::Exception& error) {
    rtctl::reportFailure(std::string("unexpected CORBA exception ") + error._name());
    return 1;
  } catch (const std::exception& error) {
    rtctl::reportFailure(error.what());
    return 1;
  }
}
