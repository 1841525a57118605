// The flush verb: empties the buffers of in ports, so that a component starts clean.
#include "Buffers.h"
#include "Verbs.h"
#include "common/Console.h"

namespace rtctl {

namespace {

// One call empties every port the target stands for, and the result holds one entry per port. A
// failure ends the verb before any line is printed and keeps its exit code.
int runFlush(Context& context) {
  const std::string& target = context.invocation.operands[0];
  rtcontrol::Result<std::vector<rtcontrol::FlushedPort>> flushed =
      rtcontrol::flushInPorts(context.client(), target);
  if (!flushed) throw ToolError("flush: " + flushed.error().message, flushed.error().exitCode);
  for (const rtcontrol::FlushedPort& port : *flushed) {
    // Only exactly 1 takes the singular: "1 value dropped", but "0 values dropped" and "2 values
    // dropped". A port that was already empty still gets its line.
    common::writeLine(port.port + ": " + std::to_string(port.dropped) +
                      (port.dropped == 1 ? " value" : " values") + " dropped");
  }
  return 0;
}

}  // namespace

// The single operand covers both forms, a component or one port of it; the text goes to
// flushInPorts undivided, so the distinction is made there and not by the parser.
Verb flushVerb() {
  return {{"flush",
           "NAME[:port]",
           "empty the buffer of an in port, or of every in port of a component",
           "Values wait in an in port's buffer until the component reads them, across\n"
           "deactivations and the Error state: a value sent before is taken after the next\n"
           "activation. flush drops them, so the component starts clean; it prints how many\n"
           "values each port dropped. Components on this system's runtime empty the buffer\n"
           "when a connection asks for it, which flush makes and removes at once. Components\n"
           "of other runtimes (OpenRTM-aist) keep their values in the buffers of the port's\n"
           "connections and take no such request: flush says so and exits 1, and their values\n"
           "stay until the component is restarted.",
           1,
           1,
           {}},
          runFlush};
}

}  // namespace rtctl
