// Verbs that exchange values with a data port through a port of rtctl's own: inject, print.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "DataExchange.h"
#include "Verbs.h"
#include "atomicfile/AtomicImage.h"
#include "common/Console.h"

namespace rtctl {

namespace {

// The inject forms that name their data type; --value takes the type of the port.
struct Form {
  const char* option;
  const char* type;
};
// Each option here must also be declared in injectVerb, or the parser refuses it before runInject
// can look for it. The null type of --value tells runInject to ask the port.
const Form kForms[] = {
    {"--string", "TimedString"}, {"--strings", "TimedStringSeq"},   {"--short", "TimedShort"},
    {"--image", "CameraImage"},  {"--images", "MultiCameraImages"}, {"--value", nullptr},
};

// An existing directory is accepted as it is. Only the last level is created: for "out/a" with no
// "out", mkdir fails and the error names the reason. A plain file of that name fails too, because
// the S_ISDIR test does not let it pass.
void makeDirectory(const std::string& dir) {
  struct stat info {};
  if (stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
  if (mkdir(dir.c_str(), 0777) != 0)
    throw ToolError("print: cannot create directory '" + dir + "': " + std::strerror(errno));
}

// Checks all options first, then settles the data type, builds the value and only then hands it to
// injectValue. Errors in the words therefore show up before anything is sent.
int runInject(Context& context) {
  const Invocation& invocation = context.invocation;
  const std::string& port = invocation.operands[0];
  const Form* form = nullptr;
  int given = 0;
  // The loop does not stop at the first match, so that two forms given together are counted and
  // refused; form is used only when given is exactly 1.
  for (const Form& candidate : kForms)
    if (invocation.has(candidate.option)) {
      form = &candidate;
      ++given;
    }
  if (given != 1)
    throw UsageError(
        "inject takes exactly one of --value, --string, --strings, --short, --image, --images");
  // Stays empty without --time, which leaves the choice of the time stamp to makeValue.
  std::optional<rtcontrol::TimeStamp> stamp;
  if (invocation.has("--time")) {
    rtcontrol::Result<rtcontrol::TimeStamp> parsed =
        rtcontrol::parseTimeStamp(invocation.value("--time"));
    if (!parsed) throw UsageError("inject: --time: " + parsed.error().message);
    stamp = *parsed;
  }
  rtcontrol::InjectOptions options;
  options.properties = propertyOptions(invocation);
  if (invocation.has("--hold"))
    options.holdSeconds = parseSeconds("--hold", invocation.value("--hold"));
  // The range is 1 to 1073741824 (1L << 30), which fits a long of 32 bits as well.
  if (invocation.has("--count"))
    options.count = parseInteger("--count", invocation.value("--count"), 1, 1L << 30);
  if (invocation.has("--rate")) {
    options.rateHz = parseSeconds("--rate", invocation.value("--rate"));
    // parseSeconds serves as a general parser for non-negative numbers; a rate of 0 has no meaning
    // as values per second, so it is refused separately.
    if (options.rateHz <= 0) throw UsageError("--rate takes a number of values per second above 0");
  }
  rtcontrol::Client& client = context.client();
  std::string type = form->type ? form->type : "";
  // The port is looked up for its type only with --value. A port that announces no type cannot
  // tell how to read the words, hence the hint to use a form that names one.
  if (type.empty()) {
    type = must(client.findPort(port)).dataType();
    if (type.empty())
      throw ToolError("inject: " + port + " names no data type; use a form that names one");
  }
  rtcontrol::Result<rtcontrol::OutgoingValue> value =
      rtcontrol::makeValue(type, invocation.values(form->option), stamp);
  // The exit code of the failure is passed on, so a caller can still tell a wrong command line
  // from a failed exchange.
  if (!value) throw ToolError("inject: " + value.error().message, value.error().exitCode);
  rtcontrol::Result<rtcontrol::InjectReport> report =
      rtcontrol::injectValue(client, port, *value, options);
  if (!report) throw ToolError("inject: " + report.error().message, report.error().exitCode);
  return 0;
}

int runPrint(Context& context) {
  const Invocation& invocation = context.invocation;
  const std::string& port = invocation.operands[0];
  rtcontrol::ReceiveOptions options;
  options.properties = propertyOptions(invocation);
  if (invocation.has("--count"))
    options.count = parseInteger("--count", invocation.value("--count"), 1, 1L << 30);
  if (invocation.has("--timeout"))
    options.timeoutSeconds = parseSeconds("--timeout", invocation.value("--timeout"));
  std::string saveDir = invocation.value("--save");
  bool hex = invocation.has("--hex");
  if (!saveDir.empty()) makeDirectory(saveDir);
  stopOnSignals();
  options.interrupted = interrupted;

  rtcontrol::Result<long> received = rtcontrol::receiveValues(
      context.client(), port, options, [&](const rtcontrol::ReceivedValue& value) {
        if (hex)
          common::writeLine(common::format("bytes %zu: ", value.bytes.size()) +
                            rtcontrol::hexDump(value.bytes));
        for (const auto& line : value.described.lines) common::writeLine(line);
        for (size_t i = 0; i < value.described.images.size() && !saveDir.empty(); ++i) {
          std::string path =
              saveDir + "/" +
              rtcontrol::savedImageName(static_cast<int>(value.number), static_cast<int>(i));
          if (!atomicfile::writeImageWhole(path, value.described.images[i]))
            throw ToolError("print: cannot write '" + path + "'");
        }
        return true;
      });
  if (!received) throw ToolError("print: " + received.error().message, received.error().exitCode);
  return interrupted() && options.count > 0 ? 130 : 0;
}

// Builds one line per known type from the library's own list, so a newly supported type appears in
// the help of inject without an edit here.
std::string typeList() {
  std::string text;
  for (const auto& id : rtcontrol::knownDataTypes())
    text += "  " + id + ": " + rtcontrol::valueSyntax(id) + "\n";
  return text;
}

}  // namespace

Verb injectVerb() {
  // VerbSpec stores only a const char*, so the text must outlive this call. The static string is
  // built once, on the first call, and lives until the program ends; a local one would leave the
  // pointer dangling.
  static const std::string details =
      "Connects to the in port, sends the value, keeps the connection until the component\n"
      "has taken it (components hand values to their code only while a connection exists:\n"
      "by default two of the component's execution periods and 0.1 s, at most 10 s;\n"
      "--hold SECONDS says how long) and disconnects. --value takes the words of any data\n"
      "type the port announces; the other forms name their type:\n"
      "  --string S        IDL:RTC/TimedString:1.0\n"
      "  --strings S...    IDL:RTC/TimedStringSeq:1.0 (the words up to the next option)\n"
      "  --short N         IDL:RTC/TimedShort:1.0\n"
      "  --image FILE      IDL:RTC/CameraImage:1.0\n"
      "  --images FILE...  IDL:RTC/MultiCameraImages:1.0, images in the order given\n"
      "The words of each type:\n" +
      typeList() +
      "Image files are read as 8-bit blue-green-red images of any size (bpp 24, format\n"
      "\"bitmap\"); the word empty: in place of a file sends an image of 0 x 0 pixels.\n"
      "--count N sends the value N times, --rate HZ that many a second. --time SEC:NSEC\n"
      "sets the time stamp (default: now); --prop key=value adds to the connector\n"
      "properties (e.g. dataport.serializer.cdr.endian=big).";
  // Every form is listed as an ordinary option; the rule that exactly one may be given cannot be
  // expressed in the spec and is enforced in runInject.
  return {{"inject",
           "NAME:port --value V... | --string S | --strings S... | --short N | --image FILE | "
           "--images FILE... "
           "[--hold S] [--count N] [--rate HZ] [--time SEC:NSEC] [--prop key=value]...",
           "send a value to an in port",
           details.c_str(),
           1,
           1,
           {{"--value", Arity::Many, "a value of the port's data type"},
            {"--string", Arity::One, "a TimedString"},
            {"--strings", Arity::Many, "a TimedStringSeq"},
            {"--short", Arity::One, "a TimedShort"},
            {"--image", Arity::One, "a CameraImage from an image file"},
            {"--images", Arity::Many, "a MultiCameraImages from image files"},
            {"--hold", Arity::One, "seconds the connection stays after the last value"},
            {"--count", Arity::One, "number of times to send the value"},
            {"--rate", Arity::One, "values per second when sending several"},
            {"--time", Arity::One, "time stamp SEC:NSEC"},
            {"--prop", Arity::One, "key=value added to the connector properties"}}},
          runInject};
}

// --prop has arity One but may be repeated, each occurrence adding one more key=value; --hex is
// the only option that takes no word.
Verb printVerb() {
  return {{"print",
           "NAME:port [--count N] [--timeout S] [--save DIR] [--hex] [--prop key=value]...",
           "print the values an out port writes",
           "Connects to the out port and prints one line per value: strings as text (a\n"
           "string sequence as its length and then one line per string), numbers as numbers,\n"
           "other sequences as 'values N:' and the values, images as count, width x height,\n"
           "bpp, format and the CRC-32 of the pixels, the system's result types as their\n"
           "lengths and key fields. --save DIR writes each received image as\n"
           "DIR/<arrival>_<index>.png (0001_0.png first). --hex also prints the bytes as\n"
           "received; --prop key=value adds to the connector properties. Ends with exit code\n"
           "0 after --count values, non-zero when --timeout seconds pass first or the\n"
           "component drops the connection or ends.",
           1,
           1,
           {{"--count", Arity::One, "number of values to print, then exit"},
            {"--timeout", Arity::One, "seconds to wait for them"},
            {"--save", Arity::One, "directory for received images"},
            {"--hex", Arity::Flag, "print the received bytes"},
            {"--prop", Arity::One, "key=value added to the connector properties"}}},
          runPrint};
}

}  // namespace rtctl
