// The time-stamped basic data types (TimedLong, TimedDoubleSeq, TimedWString, ...): how a
// value is written as words, and how a received value reads as a line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "BasicDataType.hh"
#include "DataCodec.h"

namespace rtcontrol {

struct BasicType {
  std::string id;      // repository identifier
  std::string syntax;  // how the words are written
  // Checks the words (throws RequestError naming what is wrong) and returns the encoder.
  std::function<std::function<Bytes(bool littleEndian)>(const std::vector<std::string>& words,
                                                        const RTC::Time& tm)>
      make;
  std::function<void(const Bytes& bytes, bool littleEndian, DescribedValue& out)> describe;
};

const std::vector<BasicType>& basicTypes();
// The entry of a data type (repository identifier or local name), or nullptr.
const BasicType* findBasicType(const std::string& dataType);

}  // namespace rtcontrol
