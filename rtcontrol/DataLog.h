// The data log: values of data ports as they arrived, with their times, in a file that
// can be played back into ports. Values are kept as their CDR bytes, so any data type
// is logged and played back unchanged.
//
// The file, version 1: a text header of lines, then binary records.
//   rtctl data log 1
//   ports N
//   port 0 IDL:RTC/TimedString:1.0 little RtmProbe0.rtc:StringOut     (N such lines:
//   ...                                   index, data type, CDR byte order, port named)
//   records
// Each record: the four bytes "REC\n", then little-endian uint32 port index, uint64
// arrival time (nanoseconds since 1970, UTC), uint32 size, and size bytes of CDR as the
// port wrote them. Records follow in arrival order to the end of the file.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Result.h"

namespace rtcontrol {

struct LoggedPort {
  std::string name;      // as the operator named it: "RtmProbe0.rtc:StringOut"
  std::string dataType;  // repository identifier; not empty, no spaces
  bool littleEndian = true;
};

struct LogRecord {
  uint32_t port = 0;    // index into the log's ports
  uint64_t timeNs = 0;  // arrival, nanoseconds since 1970 (UTC)
  std::vector<uint8_t> bytes;
};

struct DataLog {
  std::vector<LoggedPort> ports;
  std::vector<LogRecord> records;
};

// Writes a log; records may come from several threads. Each record is flushed whole, so a
// recording that is stopped leaves a readable file.
class DataLogWriter {
 public:
  // Creates (or empties) the file and writes the header.
  static Result<std::unique_ptr<DataLogWriter>> create(const std::string& path,
                                                       const std::vector<LoggedPort>& ports);
  Status write(const LogRecord& record);

 private:
  DataLogWriter(const std::string& path, size_t ports) : path_(path), ports_(ports) {}
  std::string path_;
  size_t ports_;
  std::mutex mutex_;
  std::ofstream file_;
};

// Reads a whole log. A file that is not a log, of another version, cut short or damaged
// is refused with one line that names the file and what is wrong.
Result<DataLog> readDataLog(const std::string& path);

}  // namespace rtcontrol
