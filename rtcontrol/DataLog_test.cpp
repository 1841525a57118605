/*
 * Checks the data log against real files in a test directory, and the lookup of naming contexts
 * against trees built in memory. The log tests start from writeSampleLog, which writes two ports
 * and three records and returns the file's raw content; they then read it back, cut it at every
 * length, or change single spots in it. The naming test runs a table of paths through findContexts
 * and compares the full paths found, in order.
 */
#include "DataLog.h"
#include "NamingContexts.h"
#include "tests/testing/TestFiles.h"

#include <gtest/gtest.h>

using namespace rtcontrol;

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// A log of two ports, one of them big-endian, with an empty value among the records.
std::string writeSampleLog(const std::string& path) {
  auto writer = DataLogWriter::create(
      path, {{"Probe0.rtc:StringOut", "IDL:RTC/TimedString:1.0", true},
             {"/127.0.0.1:2809/h.host_cxt/Probe0.rtc:ShortOut", "IDL:RTC/TimedShort:1.0", false}});
  EXPECT_TRUE(writer.ok()) << writer.error().message;
  EXPECT_TRUE(writer.value()->write({0, 1767225600123456789ULL, bytesOf("first\n\0value")}).ok());
  EXPECT_TRUE(writer.value()->write({1, 1767225601000000000ULL, {}}).ok());
  // The value begins with the record mark itself, so it reads back whole only if the reader goes
  // by the size and does not search for the next mark.
  EXPECT_TRUE(writer.value()->write({0, 1767225602000000001ULL, bytesOf("REC\nthird")}).ok());
  // Ports 0 and 1 exist, so index 2 is the first one refused. The refusal comes before anything is
  // written, and the file keeps three records.
  EXPECT_FALSE(writer.value()->write({2, 0, {}}).ok()) << "a port the log does not hold";
  return testsupport::readFile(path);
}

}  // namespace

TEST(DataLogTest, ReadsBackWhatWasWritten) {
  const std::string path = testsupport::testDirectory() + "values.log";
  writeSampleLog(path);
  Result<DataLog> log = readDataLog(path);
  ASSERT_TRUE(log.ok()) << log.error().message;
  ASSERT_EQ(log->ports.size(), 2u);
  EXPECT_EQ(log->ports[1].name, "/127.0.0.1:2809/h.host_cxt/Probe0.rtc:ShortOut");
  EXPECT_EQ(log->ports[1].dataType, "IDL:RTC/TimedShort:1.0");
  EXPECT_TRUE(log->ports[0].littleEndian);
  EXPECT_FALSE(log->ports[1].littleEndian);
  ASSERT_EQ(log->records.size(), 3u);
  // A time of 19 digits is more than a double holds exactly, so a detour through floating point
  // would show here.
  EXPECT_EQ(log->records[0].timeNs, 1767225600123456789ULL);
  EXPECT_EQ(log->records[0].bytes, bytesOf("first\n\0value"));
  EXPECT_EQ(log->records[1].port, 1u);
  EXPECT_TRUE(log->records[1].bytes.empty());
  EXPECT_EQ(log->records[2].bytes, bytesOf("REC\nthird"));

  // A log without records is a log.
  ASSERT_TRUE(DataLogWriter::create(path, {{"A0.rtc:out", "IDL:RTC/TimedLong:1.0", true}}).ok());
  ASSERT_TRUE(readDataLog(path).ok());
  EXPECT_TRUE(readDataLog(path)->records.empty());
  // The space in the type would split the port line, so create refuses it.
  EXPECT_FALSE(DataLogWriter::create(path, {{"A0.rtc:out", "Timed Long", true}}).ok());
}

TEST(DataLogTest, ACutShortFileIsRefusedOrEndsAtAWholeRecord) {
  const std::string dir = testsupport::testDirectory();
  const std::string whole = writeSampleLog(dir + "whole.log");
  // The first "records\n" is the header's last line; 8 is its length, so this is the offset of the
  // first record.
  const size_t headerEnd = whole.find("records\n") + 8;
  const std::string cut = dir + "cut.log";
  // Stops one byte short of the whole file, so each file tried here really lacks something.
  for (size_t size = 0; size < whole.size(); ++size) {
    ASSERT_TRUE(testsupport::writeFile(cut, whole.substr(0, size)));
    Result<DataLog> log = readDataLog(cut);
    // Three lengths get here: the bare header, and the cuts after the first and after the second
    // record.
    if (log.ok()) {
      // Only a cut between two records leaves a log: the records before it, unchanged.
      ASSERT_GE(size, headerEnd) << size;
      Result<DataLog> full = readDataLog(dir + "whole.log");
      ASSERT_LT(log->records.size(), full->records.size());
      for (size_t i = 0; i < log->records.size(); ++i)
        EXPECT_EQ(log->records[i].bytes, full->records[i].bytes);
      continue;
    }
    const std::string& message = log.error().message;
    EXPECT_NE(message.find("'" + cut + "'"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    // Up to and including the offset of the first '\n', the first line is not complete, and the
    // file is refused as no data log instead of as cut short.
    if (size > whole.find('\n')) {
      EXPECT_NE(message.find("cut short"), std::string::npos) << size << ": " << message;
    }
  }
}

TEST(DataLogTest, ADamagedOrForeignFileIsRefusedWithOneLine) {
  const std::string dir = testsupport::testDirectory();
  const std::string whole = writeSampleLog(dir + "whole.log");
  const size_t records = whole.find("records\n") + 8;
  // Replaces length bytes at an offset of the good log; a length of 0 inserts.
  auto changed = [&](size_t at, size_t length, const std::string& replacement) {
    return whole.substr(0, at) + replacement + whole.substr(at + length);
  };
  struct Case {
    const char* what;
    std::string content;
    const char* expected;
  };
  // Each entry breaks one thing, so the expected text shows which check caught it. Offsets from
  // records follow the record head: +4 is the low byte of the port index, +16 that of the size.
  // Setting the latter to 0x7f claims 127 bytes, more than the rest of the file holds. The "junk"
  // entry inserts a line after "records" and then removes "records" itself.
  const std::vector<Case> cases = {
      {"another file", "P6\n640 480\n", "is not a data log of rtctl"},
      {"a later version", changed(0, 16, "rtctl data log 2"), "of version '2'"},
      {"a damaged count", changed(whole.find("ports 2"), 7, "ports x"), "'ports N' belongs"},
      {"a port line missing", changed(whole.find("port 1 "), 6, "port 5"), "'port 1 TYPE"},
      {"an unknown byte order", changed(whole.find(" big "), 5, " mid "), "'port 1 TYPE"},
      {"no end of header", changed(records, 0, "junk\n").replace(records - 8, 8, ""),
       "where 'records' belongs"},
      {"a record without its mark", changed(records, 1, "X"), "record 1 does not begin"},
      {"a record of a port the log lacks", changed(records + 4, 1, std::string(1, '\x02')),
       "record 1 names port 2 of 2"},
      {"a size beyond the end", changed(records + 16, 1, std::string(1, '\x7f')),
       "cut short in record 1"},
  };
  for (const Case& entry : cases) {
    const std::string path = dir + "damaged.log";
    ASSERT_TRUE(testsupport::writeFile(path, entry.content));
    Result<DataLog> log = readDataLog(path);
    ASSERT_FALSE(log.ok()) << entry.what;
    EXPECT_NE(log.error().message.find(entry.expected), std::string::npos)
        << entry.what << ": " << log.error().message;
    // The header lines quoted in messages must come without their line break.
    EXPECT_EQ(log.error().message.find('\n'), std::string::npos) << log.error().message;
  }
  // The system's reason has to reach the message, here the text for a file that does not exist.
  Result<DataLog> missing = readDataLog(dir + "missing.log");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("No such file"), std::string::npos);
}

TEST(NamingContextsTest, PathsNameContextsOfOneOrEveryNamingService) {
  NamingNode probe{"Probe0.rtc", false, {}};
  NamingNode host{"h.host_cxt", true, {probe, {"sub", true, {}}}};
  // Two services hold a context of the same name, and the third has an error and no nodes.
  std::vector<NamingTree> trees = {{"127.0.0.1:2809", "", {host}},
                                   {"10.0.0.2:5000", "", {host, {"x.mgr", false, {}}}},
                                   {"10.0.0.3:2809", "does not answer", {}}};
  struct Case {
    const char* path;
    std::vector<std::string> listed;  // full paths of the contexts found
  };
  // A path without a leading slash is looked up in every tree, one with it only in the service it
  // names. A service given without a port is found at 2809 but not at 5000. Components and
  // patterns such as "h.*" find nothing.
  const std::vector<Case> cases = {
      {"/", {"/"}},
      {"h.host_cxt", {"/127.0.0.1:2809/h.host_cxt", "/10.0.0.2:5000/h.host_cxt"}},
      {"h.host_cxt/sub/", {"/127.0.0.1:2809/h.host_cxt/sub", "/10.0.0.2:5000/h.host_cxt/sub"}},
      {"/10.0.0.2:5000/h.host_cxt", {"/10.0.0.2:5000/h.host_cxt"}},
      {"/10.0.0.2:5000", {"/10.0.0.2:5000"}},
      {"/127.0.0.1/", {"/127.0.0.1:2809"}},
      {"/10.0.0.2", {}},
      {"h.host_cxt/Probe0.rtc", {}},
      {"h.host_cxt/Probe0", {}},
      {"h.*", {}},
      {"other.host_cxt", {}},
      {"", {}},
  };
  for (const Case& entry : cases) {
    std::vector<std::string> listed;
    for (const auto& listing : findContexts(trees, entry.path))
      listed.push_back(listing.fullPath());
    EXPECT_EQ(listed, entry.listed) << entry.path;
  }
  std::vector<ContextListing> services = findContexts(trees, "/");
  // The service that does not answer is still an entry of the root.
  ASSERT_EQ(services[0].entries.size(), 3u);
  EXPECT_EQ(services[0].entries[1].name, "10.0.0.2:5000");
  ContextListing hostContext = findContexts(trees, "/10.0.0.2:5000/h.host_cxt")[0];
  // Both children are listed, the component and the context "sub"; bindingOf puts the listing's
  // own path in front of the entry's name.
  ASSERT_EQ(hostContext.entries.size(), 2u);
  EXPECT_EQ(hostContext.bindingOf(hostContext.entries[0]).fullPath(),
            "/10.0.0.2:5000/h.host_cxt/Probe0.rtc");
  EXPECT_TRUE(isComponentName("Probe0.rtc"));
  EXPECT_FALSE(isComponentName("x.mgr"));
  // An ending with no name before it does not make a component.
  EXPECT_FALSE(isComponentName(".rtc"));
}
