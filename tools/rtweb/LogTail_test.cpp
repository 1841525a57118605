/*
 * Checks how a growing log file is cut into lines, how a line loses its stamp, and how the files
 * named in a snapshot are followed. The file tests write to one real file and read between the
 * writes, since a tail keeps its position and its unfinished line from call to call.
 */
#include "LogTail.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace rtweb {
namespace {

using Lines = std::vector<std::string>;

class LogTailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("rtweb_logtail_" + std::to_string(::getpid()) + ".log"))
                .string();
    std::filesystem::remove(path_);
  }
  void TearDown() override { std::filesystem::remove(path_); }
  void append(const std::string& text) {
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before the next read.
    std::ofstream(path_, std::ios::binary | std::ios::app) << text;
  }
  std::string path_;
};

TEST_F(LogTailTest, HandsOnEachCompleteLineOnceAndWaitsForAnUnfinishedOne) {
  LogTail tail(path_);
  // A missing file does not count as the first look, so the tail still starts with the backlog
  // once the file exists.
  EXPECT_EQ(tail.newLines(), Lines{});  // no file yet
  append("one\ntwo\r\nthr");
  EXPECT_EQ(tail.newLines(), (Lines{"one", "two"}));
  EXPECT_EQ(tail.newLines(), Lines{});
  append("ee\n\nfour\n");
  EXPECT_EQ(tail.newLines(), (Lines{"three", "", "four"}));
}

// A line that does not end holds no more than the longest line kept, however long it grows;
// once it ends, it is handed on cut to that length, and the next line whole.
TEST_F(LogTailTest, ALongLineIsCutToTheLongestKept) {
  LogTail tail(path_);
  ASSERT_EQ(kLongestLogLine, 4096u);
  // After the first 3000 bytes only 1096 more fit; the rest of the 9000 is read and dropped.
  for (int piece = 0; piece < 3; ++piece) {
    append(std::string(3000, 'x'));
    EXPECT_EQ(tail.newLines(), Lines{});
  }
  append("\nnext\n" + std::string(4096, 'y') + "\n");
  EXPECT_EQ(tail.newLines(), (Lines{std::string(4096, 'x'), "next", std::string(4096, 'y')}));
}

TEST_F(LogTailTest, StartsALittleBeforeTheEndAtALineStart) {
  append("0123456789\nabc\ndef\n");
  // The file has 19 bytes, so reading starts at 19 - 10 - 1 = 8 and skips past the first line end.
  LogTail tail(path_, 10);  // the last 10 bytes: "9\nabc\ndef\n"
  EXPECT_EQ(tail.newLines(), (Lines{"abc", "def"}));
  LogTail whole(path_, 100);
  EXPECT_EQ(whole.newLines(), (Lines{"0123456789", "abc", "def"}));
  // Reading starts at 10, the line end before abc, so the skip costs nothing of abc. With 7 below
  // it starts at 11, on the first letter of abc, and the skip takes that whole line.
  LogTail atLineStart(path_, 8);  // exactly "abc\ndef\n"
  EXPECT_EQ(atLineStart.newLines(), (Lines{"abc", "def"}));
  LogTail inLine(path_, 7);  // "bc\ndef\n"
  EXPECT_EQ(inLine.newLines(), (Lines{"def"}));
}

TEST_F(LogTailTest, AFileStartedAnewIsReadFromItsBeginning) {
  append("first run line\nanother\n");
  LogTail tail(path_);
  EXPECT_EQ(tail.newLines().size(), 2u);
  // The new 4 bytes are fewer than the 23 already read, which is how the fresh start is noticed.
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << "new\n";
  EXPECT_EQ(tail.newLines(), Lines{"new"});
}

TEST(LogLineTextTest, DropsTheStampAndTheLevelAndStreamOfConsoleLines) {
  // The lines that stay unchanged have no digit before the level, no space in front of it, or no
  // level at all.
  const std::pair<const char*, const char*> cases[] = {
      {"2027-01-02 10:00:00 INFO: stdout: onActivated execution", "onActivated execution"},
      {"2027-01-02 10:00:00 ERROR: stdout: ERROR: x", "ERROR: x"},
      {"2027-01-02 10:00:00 WARNING: stderr: new error CDP::_MallocBuffer()",
       "new error CDP::_MallocBuffer()"},
      {"2027-01-02 10:00:00 INFO: listening on 127.0.0.1", "INFO: listening on 127.0.0.1"},
      {"\x1b[0m\x1b[34mJan 01 02:13:59.027 INFO: stdout: \x1b[0monActivated execution",
       "onActivated execution"},
      {"\x1b[0m\x1b[33mJan 01 02:13:46.015 WARNING: NamingOnCorba: \x1b[0mNo endpoint",
       "WARNING: NamingOnCorba: No endpoint"},
      {"label: INFO: stdout: x", "label: INFO: stdout: x"},
      {"no stamp INFO: stdout: x", "no stamp INFO: stdout: x"},
      {"INFO: stdout: x", "INFO: stdout: x"},
      {"plain line", "plain line"},
  };
  for (const auto& [line, text] : cases) EXPECT_EQ(logLineText(line), text) << line;
}

TEST_F(LogTailTest, ComponentLogsFollowTheFileEachComponentNames) {
  append("2027-01-02 10:00:00 INFO: stdout: onInitialize execution\n");
  // B0 names no log file and so adds nothing.
  nlohmann::json system = {{"components",
                            {{{"path", "/h/A0.rtc"}, {"name", "A0"}, {"log", path_}},
                             {{"path", "/h/B0.rtc"}, {"name", "B0"}}}}};
  ComponentLogs logs;
  auto lines = logs.update(system);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].source, "A0");
  EXPECT_EQ(lines[0].text, "onInitialize execution");
  append("2027-01-02 10:00:01 INFO: stdout: onActivated execution\n");
  lines = logs.update(system);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "onActivated execution");
  // Gone and back: followed afresh, from a little before the end.
  logs.update({{"components", nlohmann::json::array()}});
  // Both lines lie within the default backlog of 4096 bytes, so the new tail hands them on again.
  EXPECT_EQ(logs.update(system).size(), 2u);
}

}  // namespace
}  // namespace rtweb
