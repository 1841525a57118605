/*
 * Stores port values in a file and loads them back: a text header naming the ports, then one
 * binary record per value. DataLogWriter::create checks the ports and writes the header; write
 * then appends a record per call, under a mutex that keeps records from several threads apart.
 * readDataLog takes the whole file into one string and walks it with a single offset, first by
 * lines, then by record heads. The record layout is spelled out on both sides, so a change to it
 * must be made in both.
 */
#include "DataLog.h"

#include <cerrno>
#include <cstring>
#include <sstream>

namespace rtcontrol {

namespace {

const char* const kMagic = "rtctl data log";
const int kVersion = 1;
const char kRecordMark[4] = {'R', 'E', 'C', '\n'};
// Mark at 0, port at 4, time at 8, size at 16; the value's bytes begin 20 after the start of the
// record.
constexpr size_t kRecordHead = 4 + 4 + 8 + 4;

// Shifting makes the file the same on every host: 258 in 4 bytes becomes 02 01 00 00. Higher bits
// that do not fit are dropped, which is why write checks the size first.
void putLittle(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Without the step through unsigned char, a byte of 0x80 or more would turn negative where char is
// signed and set all the higher bits.
uint64_t getLittle(const char* in, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= static_cast<uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return value;
}

bool isWord(const std::string& text) {
  return !text.empty() && text.find_first_of(" \t\r\n") == std::string::npos;
}

}  // namespace

Result<std::unique_ptr<DataLogWriter>> DataLogWriter::create(const std::string& path,
                                                             const std::vector<LoggedPort>& ports) {
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<DataLogWriter> writer(new DataLogWriter(path, ports.size()));
  std::ostringstream header;
  header << kMagic << " " << kVersion << "\nports " << ports.size() << "\n";
  for (size_t i = 0; i < ports.size(); ++i) {
    // The reader splits a port line at white space, so a space in the type would shift the fields
    // after it. The name comes last and runs to the end of the line, so only a line break is
    // refused there.
    if (!isWord(ports[i].dataType) || ports[i].name.empty() ||
        ports[i].name.find('\n') != std::string::npos)
      return Error{
          "the log cannot hold port '" + ports[i].name + "' of type '" + ports[i].dataType + "'",
          2};
    header << "port " << i << " " << ports[i].dataType << " "
           << (ports[i].littleEndian ? "little" : "big") << " " << ports[i].name << "\n";
  }
  header << "records\n";
  // Opening truncates, so it waits until every port has passed; a refused list leaves an existing
  // file as it was.
  writer->file_.open(path, std::ios::binary | std::ios::trunc);
  if (!writer->file_) return Error{"cannot write '" + path + "': " + std::strerror(errno)};
  writer->file_ << header.str();
  if (!writer->file_.flush()) return Error{"cannot write '" + path + "'"};
  return writer;
}

Status DataLogWriter::write(const LogRecord& record) {
  if (record.port >= ports_)
    return Error{"no port " + std::to_string(record.port) + " in the log '" + path_ + "'"};
  if (record.bytes.size() > UINT32_MAX)
    return Error{"a value of " + std::to_string(record.bytes.size()) + " bytes is too large"};
  std::string head(kRecordMark, 4);
  putLittle(head, record.port, 4);
  putLittle(head, record.timeNs, 8);
  putLittle(head, record.bytes.size(), 4);
  // Held from the mark to the flush, so that no other thread's record lands between a head and its
  // bytes.
  std::lock_guard<std::mutex> lock(mutex_);
  file_.write(head.data(), static_cast<std::streamsize>(head.size()));
  file_.write(reinterpret_cast<const char*>(record.bytes.data()),
              static_cast<std::streamsize>(record.bytes.size()));
  if (!file_.flush()) return Error{"cannot write '" + path_ + "' (disk full?)"};
  return Done{};
}

Result<DataLog> readDataLog(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Error{"cannot read '" + path + "': " + std::strerror(errno)};
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string what = "'" + path + "'";
  auto cutShort = [&](const std::string& where) {
    return Error{what + " is cut short in " + where + " (was the recording's file truncated?)"};
  };

  // The header, line by line.
  size_t at = 0;
  // Yields the line without its '\n'. A last line that lacks one counts as missing and leaves the
  // offset where it was.
  auto nextLine = [&](std::string& line) {
    size_t end = content.find('\n', at);
    if (end == std::string::npos) return false;
    line = content.substr(at, end - at);
    at = end + 1;
    return true;
  };
  std::string line;
  const std::string magic = std::string(kMagic) + " ";
  if (!nextLine(line) || line.compare(0, magic.size(), magic) != 0)
    return Error{what + " is not a data log of rtctl (its first line is not '" + magic + "1')"};
  if (line != magic + std::to_string(kVersion))
    return Error{what + " is a data log of version '" + line.substr(magic.size()) +
                 "'; this rtctl reads version " + std::to_string(kVersion)};
  DataLog log;
  std::istringstream count;
  size_t ports = 0;
  std::string word;
  if (!nextLine(line)) return cutShort("its header");
  count.str(line);
  // The eof test refuses anything but white space after the number, such as "ports 2 x".
  if (!(count >> word >> ports) || word != "ports" || !(count >> std::ws).eof() || ports > 4096)
    return Error{what + " has a damaged header: '" + line + "' where 'ports N' belongs"};
  for (size_t i = 0; i < ports; ++i) {
    if (!nextLine(line)) return cutShort("its header");
    std::istringstream fields(line);
    size_t index = 0;
    LoggedPort port;
    std::string endian;
    // The index must match the line's position, because records refer to ports by their place in
    // log.ports.
    if (!(fields >> word >> index >> port.dataType >> endian) || word != "port" || index != i ||
        (endian != "little" && endian != "big"))
      return Error{what + " has a damaged header: '" + line + "' where 'port " + std::to_string(i) +
                   " TYPE little|big NAME' belongs"};
    std::getline(fields >> std::ws, port.name);
    if (port.name.empty())
      return Error{what + " has a damaged header: port " + std::to_string(i) + " has no name"};
    port.littleEndian = endian == "little";
    log.ports.push_back(port);
  }
  if (!nextLine(line)) return cutShort("its header");
  if (line != "records")
    return Error{what + " has a damaged header: '" + line + "' where 'records' belongs"};

  // The records, to the end.
  while (at < content.size()) {
    const std::string which = "record " + std::to_string(log.records.size() + 1);
    if (content.size() - at < kRecordHead) return cutShort(which);
    if (std::memcmp(content.data() + at, kRecordMark, 4) != 0)
      return Error{what + " is damaged at byte " + std::to_string(at) + ": " + which +
                   " does not begin with its mark"};
    LogRecord record;
    record.port = static_cast<uint32_t>(getLittle(content.data() + at + 4, 4));
    record.timeNs = getLittle(content.data() + at + 8, 8);
    uint64_t size = getLittle(content.data() + at + 16, 4);
    // Checked before the offset moves on, so the message gives the byte where the record starts.
    if (record.port >= log.ports.size())
      return Error{what + " is damaged at byte " + std::to_string(at) + ": " + which +
                   " names port " + std::to_string(record.port) + " of " +
                   std::to_string(log.ports.size())};
    at += kRecordHead;
    // Compares with what is left instead of adding size to the offset, so a huge size cannot
    // overflow the sum.
    if (content.size() - at < size) return cutShort(which);
    record.bytes.assign(content.begin() + static_cast<std::ptrdiff_t>(at),
                        content.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    log.records.push_back(std::move(record));
  }
  return log;
}

}  // namespace rtcontrol
