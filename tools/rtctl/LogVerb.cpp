// The log verb: records what out ports write into a data log and plays a log back into
// in ports (the file format is described in DataLog.h).
#include <time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "DataExchange.h"
#include "DataLog.h"
#include "Verbs.h"
#include "common/Console.h"

namespace rtctl {

namespace {

using common::writeLine;

const char* const kEndianKey = "dataport.serializer.cdr.endian";

uint64_t nowNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
}

// The byte order a connection made with these properties agrees: little unless asked.
bool requestsLittleEndian(const std::vector<rtcontrol::NameValue>& properties) {
  return rtcontrol::isLittleEndian(rtcontrol::findValue(properties, kEndianKey, "little"));
}

// Runs work(i) for each port on a thread of its own; the first failure is kept.
class PortThreads {
 public:
  void run(size_t ports, const std::function<rtcontrol::Status(size_t)>& work) {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < ports; ++i)
      threads.emplace_back([this, i, &work] {
        rtcontrol::Status done = work(i);
        if (!done) fail(done.error());
      });
    for (auto& thread : threads) thread.join();
  }
  void fail(const rtcontrol::Error& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_ = error;
    stop = true;
  }
  // Throws the first failure as ToolError.
  void check() {
    if (failure_) throw ToolError("log: " + failure_->message, failure_->exitCode);
  }
  std::atomic<bool> stop{false};

 private:
  std::mutex mutex_;
  std::optional<rtcontrol::Error> failure_;
};

int record(Context& context, const std::string& file) {
  const Invocation& invocation = context.invocation;
  rtcontrol::ReceiveOptions options;
  options.properties = propertyOptions(invocation);
  long count = invocation.has("--count")
                   ? parseInteger("--count", invocation.value("--count"), 1, 1L << 30)
                   : 0;
  double duration =
      invocation.has("--duration") ? parseSeconds("--duration", invocation.value("--duration")) : 0;
  const bool littleEndian = requestsLittleEndian(options.properties);
  rtcontrol::Client& client = context.client();
  std::vector<rtcontrol::LoggedPort> ports;
  for (const auto& name : invocation.operands) {
    rtcontrol::PortRef port = must(client.findPort(name));
    if (port.portType() != "DataOutPort")
      throw ToolError("log: " + name + " is not a DataOutPort; only out ports are recorded");
    ports.push_back({name, port.dataType(), littleEndian});
  }
  std::unique_ptr<rtcontrol::DataLogWriter> writer =
      must(rtcontrol::DataLogWriter::create(file, ports));

  stopOnSignals();
  PortThreads threads;
  std::atomic<long> recorded{0};
  const auto start = std::chrono::steady_clock::now();
  options.interrupted = [&] {
    return threads.stop || interrupted() ||
           (duration > 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(duration));
  };
  std::mutex counting;
  threads.run(ports.size(), [&](size_t index) -> rtcontrol::Status {
    rtcontrol::Result<long> received = rtcontrol::receiveValues(
        client, ports[index].name, options, [&](const rtcontrol::ReceivedValue& value) {
          if (value.littleEndian != littleEndian) {
            threads.fail({ports[index].name + " sent CDR in the other byte order than asked"});
            return false;
          }
          std::lock_guard<std::mutex> lock(counting);
          if (count > 0 && recorded >= count) return false;
          rtcontrol::Status written =
              writer->write({static_cast<uint32_t>(index), nowNs(), value.bytes});
          if (!written) {
            threads.fail(written.error());
            return false;
          }
          if (++recorded == count) threads.stop = true;
          return true;
        });
    if (!received) return received.error();
    return rtcontrol::Done{};
  });
  threads.check();
  writeLine(file + ": " + std::to_string(recorded) + (recorded == 1 ? " value" : " values") +
            " recorded");
  return interrupted() && count > 0 && recorded < count ? 130 : 0;
}

// The recorded bytes of one value, sent only over a connection of the same byte order.
rtcontrol::OutgoingValue recordedValue(const rtcontrol::LoggedPort& logged,
                                       const rtcontrol::LogRecord& record) {
  const std::vector<uint8_t>* bytes = &record.bytes;
  bool littleEndian = logged.littleEndian;
  std::string name = logged.name;
  return {logged.dataType, [bytes, littleEndian, name](bool connectionLittle) {
            if (connectionLittle != littleEndian)
              throw rtcontrol::Failure(std::string("the connection agreed ") +
                                       (connectionLittle ? "little" : "big") +
                                       "-endian CDR; the values of " + name + " were recorded " +
                                       (littleEndian ? "little" : "big") + "-endian");
            return *bytes;
          }};
}

int play(Context& context, const std::string& file) {
  const Invocation& invocation = context.invocation;
  rtcontrol::DataLog log = must(rtcontrol::readDataLog(file));
  const auto& targets = invocation.operands;
  if (targets.size() != log.ports.size()) {
    std::string recorded;
    for (const auto& port : log.ports) recorded += (recorded.empty() ? "" : ", ") + port.name;
    throw UsageError("log: " + file + " holds " + std::to_string(log.ports.size()) +
                     " recorded ports (" + recorded + "); name as many in ports to play into");
  }
  double rate = 0;
  if (invocation.has("--rate")) {
    rate = parseSeconds("--rate", invocation.value("--rate"));
    if (rate <= 0) throw UsageError("--rate takes a number of values per second above 0");
  }
  rtcontrol::InjectOptions base;
  base.properties = propertyOptions(invocation);
  if (invocation.has("--hold"))
    base.holdSeconds = parseSeconds("--hold", invocation.value("--hold"));

  // Each record with its place in the log, by port; the first record's time is 0.
  struct Due {
    double atSeconds;
    rtcontrol::OutgoingValue value;
  };
  std::vector<std::vector<Due>> byPort(log.ports.size());
  const uint64_t first = log.records.empty() ? 0 : log.records.front().timeNs;
  for (size_t i = 0; i < log.records.size(); ++i) {
    const rtcontrol::LogRecord& record = log.records[i];
    double at = rate > 0
                    ? static_cast<double>(i) / rate
                    : static_cast<double>(record.timeNs - std::min(first, record.timeNs)) * 1e-9;
    byPort[record.port].push_back({at, recordedValue(log.ports[record.port], record)});
  }

  // Every port is checked before any value goes out.
  rtcontrol::Client& client = context.client();
  for (size_t i = 0; i < targets.size(); ++i) {
    std::string takes = must(client.findPort(targets[i])).dataType();
    if (!takes.empty() && !rtcontrol::sameDataType(takes, log.ports[i].dataType))
      throw ToolError("log: " + targets[i] + " takes " + takes + ", not " + log.ports[i].dataType +
                      " as " + log.ports[i].name + " recorded");
  }
  stopOnSignals();
  PortThreads threads;
  std::once_flag started;
  std::chrono::steady_clock::time_point start;
  threads.run(log.ports.size(), [&](size_t index) -> rtcontrol::Status {
    if (byPort[index].empty()) return rtcontrol::Done{};
    rtcontrol::InjectOptions options = base;
    if (rtcontrol::findValue(options.properties, kEndianKey).empty())
      options.properties.push_back({kEndianKey, log.ports[index].littleEndian ? "little" : "big"});
    size_t next = 0;
    rtcontrol::Result<rtcontrol::InjectReport> sent = rtcontrol::injectValues(
        client, targets[index], log.ports[index].dataType,
        [&]() -> const rtcontrol::OutgoingValue* {
          // The log's time starts when the first port is connected.
          std::call_once(started, [&] { start = std::chrono::steady_clock::now(); });
          if (next == byPort[index].size() || threads.stop) return nullptr;
          const Due& due = byPort[index][next++];
          std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
          if (!sleepUnlessInterrupted(due.atSeconds - waited.count())) return nullptr;
          return &due.value;
        },
        options);
    if (!sent) return sent.error();
    return rtcontrol::Done{};
  });
  threads.check();
  return interrupted() ? 130 : 0;
}

std::string clockTime(uint64_t timeNs) {
  time_t seconds = static_cast<time_t>(timeNs / 1000000000ULL);
  tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return common::format("%s.%06u", text, static_cast<unsigned>(timeNs % 1000000000ULL / 1000));
}

int show(Context& context, const std::string& file) {
  rtcontrol::DataLog log = must(rtcontrol::readDataLog(file));
  context.client();  // the ORB decodes the values
  for (size_t i = 0; i < log.ports.size(); ++i)
    writeLine(common::format("port %zu: ", i) + log.ports[i].name + " " + log.ports[i].dataType +
              (log.ports[i].littleEndian ? " little-endian" : " big-endian"));
  for (size_t i = 0; i < log.records.size(); ++i) {
    const rtcontrol::LogRecord& record = log.records[i];
    writeLine(common::format("value %zu: ", i + 1) + clockTime(record.timeNs) + " " +
              log.ports[record.port].name + common::format(", %zu bytes", record.bytes.size()));
    const rtcontrol::LoggedPort& port = log.ports[record.port];
    for (const auto& line :
         rtcontrol::describeValue(port.dataType, record.bytes, port.littleEndian).lines)
      writeLine("  " + line);
  }
  return 0;
}

int runLog(Context& context) {
  const Invocation& invocation = context.invocation;
  const std::string file = invocation.value("-f");
  const bool playing = invocation.has("--play") || invocation.has("-p");
  if (file.empty()) throw UsageError("log: -f FILE names the log to record to or play from");
  if (invocation.has("--show")) {
    if (playing || !invocation.operands.empty())
      throw UsageError("log: --show takes the log alone");
    return show(context, file);
  }
  if (invocation.operands.empty())
    throw UsageError("usage: rtctl log " + std::string(findVerbSpec("log")->synopsis));
  for (const char* option : {"--count", "--duration"})
    if (playing && invocation.has(option))
      throw UsageError(std::string("log: ") + option + " is for recording, not with --play");
  for (const char* option : {"--rate", "--hold"})
    if (!playing && invocation.has(option))
      throw UsageError(std::string("log: ") + option + " is for playing back, with --play");
  return playing ? play(context, file) : record(context, file);
}

}  // namespace

Verb logVerb() {
  return {{"log",
           "-f FILE NAME:port... [--count N] [--duration S] [--prop key=value]... | "
           "-f FILE -p|--play NAME:port... [--rate HZ] [--hold S] [--prop key=value]... | "
           "-f FILE --show",
           "record what out ports write into a file, and play it back into in ports",
           "Records every value the out ports write, with the time it arrived, into FILE\n"
           "until --count values came (from all ports together), --duration seconds passed or\n"
           "Ctrl-C / SIGTERM, then prints how many values it recorded. The values are kept as\n"
           "they travelled (CDR with their data type and byte order), so a log holds any data\n"
           "type, time stamps included, in a format of rtctl's own (rtcontrol/DataLog.h in\n"
           "the sources describes it). --play sends the recorded values into in ports, the first\n"
           "recorded port's values into the first port named and so on, at the times they\n"
           "arrived (--rate HZ: that many values a second instead), each with the data type\n"
           "and time stamp it was recorded with; like inject it keeps each connection until\n"
           "the component has taken the last value (--hold S says how long). Ctrl-C stops\n"
           "the playing (exit code 130). --show prints the recorded ports and every value as\n"
           "print shows values. A file that is not such a log, cut short or damaged is refused\n"
           "with one line.",
           0,
           -1,
           {{"-f", Arity::One, "the log file"},
            {"--count", Arity::One, "number of values to record, then stop"},
            {"--duration", Arity::One, "seconds to record, then stop"},
            {"-p", Arity::Flag, "the same as --play"},
            {"--play", Arity::Flag, "play the log back into the in ports named"},
            {"--rate", Arity::One, "values per second when playing, instead of the recorded times"},
            {"--hold", Arity::One, "seconds each connection stays after its last value"},
            {"--show", Arity::Flag, "print the log"},
            {"--prop", Arity::One, "key=value added to the connector properties"}}},
          runLog};
}

}  // namespace rtctl
