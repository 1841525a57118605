// Writing an out port and reporting a write that no connection took.
#pragma once

#include <string>

#include <rtm/DataOutPort.h>

#include "common/Console.h"

namespace common {

template <typename T>
bool writePort(RTC::OutPort<T>& port, const std::string& failureLine, Stream stream = Stream::Out) {
  if (port.write()) return true;
  writeLine(failureLine, stream);
  return false;
}

}  // namespace common
