// Emptying the buffers of a component's in ports, so that values sent before (while the
// component was in Error, or before it was deactivated) are not taken after its next
// activation: buffers live across activations.
#pragma once

#include <string>
#include <vector>

#include "Client.h"
#include "Result.h"

namespace rtcontrol {

struct FlushedPort {
  std::string port;  // "PointPairer0.TrajectPath"
  int dropped = 0;   // values that were waiting
};

// Empties the in port "NAME:port", or every in port of the component "NAME". The bundled
// runtime empties an in port's buffer when a connection asks for it (a connection of this
// one port, made and removed at once). Components of other runtimes keep their values in
// the buffers of the port's connections and take no such request: that is an error (exit
// code 1) saying so, and their values stay until the component restarts.
Result<std::vector<FlushedPort>> flushInPorts(Client& client, const std::string& target);

}  // namespace rtcontrol
