// Sending values to a component's in port and receiving what its out port writes, through
// a port the client hosts itself and connects like a component's port.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Client.h"
#include "DataCodec.h"
#include "Model.h"
#include "Result.h"

namespace rtcontrol {

struct TimeStamp {
  uint32_t sec = 0;
  uint32_t nsec = 0;
};
// "SEC:NSEC".
Result<TimeStamp> parseTimeStamp(const std::string& text);

// A value to send: its data type and its bytes in the byte order the connection agrees.
struct OutgoingValue {
  std::string dataType;  // repository identifier, "IDL:RTC/TimedString:1.0"
  std::function<Bytes(bool littleEndian)> encode;
};

// A value of a data type from words (see valueSyntax): numbers for the numeric types,
// "true"/"false" (or 1/0) for booleans, one character for TimedChar, the text for strings,
// one word per element for the sequence types, image files for CameraImage and
// MultiCameraImages (read as 8-bit blue-green-red, any size; the word "empty:" is an image
// of 0 x 0 pixels). dataType may be the repository identifier or the local name
// ("TimedLong"). The time stamp is tm, or now.
Result<OutgoingValue> makeValue(const std::string& dataType, const std::vector<std::string>& words,
                                const std::optional<TimeStamp>& tm = std::nullopt);
// The repository identifiers makeValue and the value printer know, in a stable order.
std::vector<std::string> knownDataTypes();
// How the words of a data type are written, for help texts ("one whole number from
// -2147483648 to 2147483647").
std::string valueSyntax(const std::string& dataType);

struct InjectOptions {
  std::vector<NameValue> properties;  // connector properties
  // How long the connection stays after the last value. Real components hand a value to
  // their code only while its connection exists, so the default is a few execution
  // periods of the receiving component.
  std::optional<double> holdSeconds;
  long count = 1;     // values to send
  double rateHz = 0;  // with count > 1: values per second (0: as fast as they are taken)
};

struct InjectReport {
  long sent = 0;
  double heldSeconds = 0;  // how long the connection stayed after the last value
};

// Connects to the in port, sends the value count times and disconnects after the hold.
// The value's data type must fit the port's. An answer other than PORT_OK, or a failed
// put (a value larger than the peer accepts, ...), is an error naming it.
Result<InjectReport> injectValue(Client& client, const std::string& port,
                                 const OutgoingValue& value, const InjectOptions& options = {});

// The same for a run of values of one data type: next is asked for each value in turn (it
// may wait until that value is due) and returns nullptr after the last; the same object
// returned again is sent again without encoding it anew. count and rateHz of the options
// are not used.
Result<InjectReport> injectValues(Client& client, const std::string& port,
                                  const std::string& dataType,
                                  const std::function<const OutgoingValue*()>& next,
                                  const InjectOptions& options = {});

// A value an out port wrote, as readable lines and the images it holds.
struct ReceivedValue {
  long number = 0;  // 1 for the first
  Bytes bytes;
  bool littleEndian = true;  // the byte order of bytes, as the connection agreed
  DescribedValue described;
};

// The time stamp tm a value of the time-stamped types begins with (TimedString, ...,
// MultiCameraImages); nothing when it has fewer bytes.
std::optional<TimeStamp> leadingTimeStamp(const ReceivedValue& value);

struct ReceiveOptions {
  std::vector<NameValue> properties;  // connector properties
  long count = 0;                     // stop after this many values (0: no limit)
  double timeoutSeconds = 0;          // fail when the count is not reached in time (0: none)
  std::function<bool()> interrupted;  // asked a few times a second; true stops the receiving
};

// Connects to the out port and calls onValue for every value until count values came,
// onValue returns false or interrupted() is true (the result: values received), or the
// timeout passes, the component drops the connection or ends (an error with the tally).
Result<long> receiveValues(Client& client, const std::string& port, const ReceiveOptions& options,
                           const std::function<bool(const ReceivedValue&)>& onValue);

}  // namespace rtcontrol
