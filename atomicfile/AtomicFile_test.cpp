/*
 * Runs the writers against real directories, links, pipes and a small disk that can be filled. The
 * cases share one pattern: put a known file in place, write over it or fail to, then check both
 * the content at the path and that no temporary is left beside it. The second check matters
 * because a leftover would not show in the target's content. Cases that need a separate file
 * system are skipped where it cannot be mounted.
 */
#include "atomicfile/AtomicFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/testing/FullDisk.h"
#include "tests/testing/TestFiles.h"

namespace fs = std::filesystem;
using testsupport::readFile;

TEST(AtomicFile, ReplacesTheEarlierFileAndLeavesNothingBeside) {
  const std::string dir = testsupport::testDirectory();
  ASSERT_TRUE(atomicfile::writeWhole(dir + "shape.txt", "first"));
  ASSERT_TRUE(atomicfile::writeWhole(dir + "shape.txt", "second, longer"));
  EXPECT_EQ(readFile(dir + "shape.txt"), "second, longer");
  EXPECT_EQ(testsupport::strayFiles(dir, "shape\\.txt"), "");
  // Created with the usual permissions, not a temporary's private ones.
  EXPECT_NE(fs::status(dir + "shape.txt").permissions() & fs::perms::group_read, fs::perms::none);
}

TEST(AtomicFile, RelativePathsAndEmptyContent) {
  const std::string dir = testsupport::testDirectory();
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  // Without a slash in the path the temporary's directory part is empty, so it too is created in
  // the current directory. A failure here does not end the test, so the directory is still
  // restored below.
  EXPECT_TRUE(atomicfile::writeWhole("plain.txt", ""));
  fs::current_path(previous);
  EXPECT_TRUE(fs::exists(dir + "plain.txt"));
  EXPECT_EQ(fs::file_size(dir + "plain.txt"), 0u);
  EXPECT_EQ(testsupport::strayFiles(dir, "plain\\.txt"), "");
}

TEST(AtomicFile, NoPathOrNoDirectoryWritesNothing) {
  const std::string dir = testsupport::testDirectory();
  // An empty path ends the constructor before anything is opened. In the next case the open itself
  // fails, as O_CREAT makes no missing directories. Both leave the stream null.
  EXPECT_FALSE(atomicfile::writeWhole("", "x"));
  EXPECT_FALSE(atomicfile::writeWhole(dir + "missing/file.txt", "x"));
  EXPECT_EQ(testsupport::strayFiles(dir), "");
}

TEST(AtomicFile, AFileNotCommittedLeavesNoTrace) {
  const std::string dir = testsupport::testDirectory();
  ASSERT_TRUE(atomicfile::writeWhole(dir + "kept.txt", "kept"));
  {
    // The inner scope runs the destructor, which closes the stream and unlinks the temporary,
    // before the checks below.
    atomicfile::PendingFile file(dir + "kept.txt");
    ASSERT_NE(file.stream(), nullptr);
    std::fputs("abandoned", file.stream());
  }
  EXPECT_EQ(readFile(dir + "kept.txt"), "kept");
  EXPECT_EQ(testsupport::strayFiles(dir, "kept\\.txt"), "");
}

TEST(AtomicFile, OnAFullDiskTheEarlierFileStays) {
  testsupport::FullDisk disk(256 * 1024);
  SKIP_UNLESS_MOUNTED(disk);
  const std::string path = disk.path() + "/shape.txt";
  ASSERT_TRUE(atomicfile::writeWhole(path, "last good"));
  ASSERT_TRUE(disk.fill());
  // Larger than what stdio buffers, and small enough to sit in its buffer until the close.
  for (const size_t size : {size_t{100}, size_t{1} << 20}) {
    // The 100 bytes fit in the stdio buffer, so fwrite accepts them and the failure shows at the
    // latest in finish(). The 1 MiB exceeds the 256 KiB disk, so fwrite itself comes up short.
    EXPECT_FALSE(atomicfile::writeWhole(path, std::string(size, 'x'))) << size;
    EXPECT_EQ(readFile(path), "last good") << size;
    EXPECT_EQ(testsupport::strayFiles(disk.path(), "shape\\.txt"), "") << size;
  }
  disk.drain();
  EXPECT_TRUE(atomicfile::writeWhole(path, "again"));
  EXPECT_EQ(readFile(path), "again");
}

TEST(AtomicFile, ReplaceWithCrossesFileSystems) {
  testsupport::FullDisk disk(256 * 1024);
  SKIP_UNLESS_MOUNTED(disk);
  const std::string dir = testsupport::testDirectory();
  const std::string target = disk.path() + "/moved.txt";
  ASSERT_TRUE(atomicfile::writeWhole(target, "old"));
  ASSERT_TRUE(atomicfile::writeWhole(dir + "new.txt", "new"));
  // rename() fails with EXDEV between the two file systems, so this takes the path that copies
  // through writeWhole and then unlinks the source.
  EXPECT_TRUE(atomicfile::replaceWith(dir + "new.txt", target));
  EXPECT_EQ(readFile(target), "new");
  EXPECT_FALSE(fs::exists(dir + "new.txt"));

  // The target's disk full: the target and the source both stay.
  ASSERT_TRUE(atomicfile::writeWhole(dir + "newer.txt", std::string(4096, 'n')));
  ASSERT_TRUE(disk.fill());
  EXPECT_FALSE(atomicfile::replaceWith(dir + "newer.txt", target));
  EXPECT_EQ(readFile(target), "new");
  EXPECT_TRUE(fs::exists(dir + "newer.txt"));
  EXPECT_EQ(testsupport::strayFiles(disk.path(), "moved\\.txt"), "");
}

TEST(AtomicFile, ALinkStaysAndItsFileIsReplaced) {
  const std::string dir = testsupport::testDirectory();
  ASSERT_TRUE(atomicfile::writeWhole(dir + "real.txt", "old"));
  // The link's text is relative to its own directory. realpath() resolves it, so the temporary is
  // named after real.txt and renamed over that file.
  fs::create_symlink("real.txt", dir + "link.txt");
  ASSERT_TRUE(atomicfile::writeWhole(dir + "link.txt", "new"));
  EXPECT_TRUE(fs::is_symlink(dir + "link.txt"));
  EXPECT_EQ(readFile(dir + "real.txt"), "new");
  EXPECT_EQ(testsupport::strayFiles(dir, "(real|link)\\.txt"), "");
}

// A pipe of the test's own stands for a device: no file of the system is at stake if the
// writer gets it wrong.
TEST(AtomicFile, AFileThatIsNoRegularOneIsWrittenInPlaceNotReplaced) {
  const std::string pipe = testsupport::testDirectory() + "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Opening a pipe for writing alone blocks until a reader exists. O_NONBLOCK lets the read below
  // fail instead of hanging when nothing was written.
  const int reader = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);  // so that a writer may open it
  ASSERT_GE(reader, 0);
  // With no temporary, finish() skips fdatasync, which a pipe does not support, and place()
  // succeeds without a rename.
  EXPECT_TRUE(atomicfile::writeWhole(pipe, "through"));
  EXPECT_TRUE(fs::is_fifo(pipe));
  char received[16] = {};
  // "through" is 7 bytes, and the zeroed array supplies the terminator that the string comparison
  // needs.
  EXPECT_EQ(::read(reader, received, sizeof received), 7);
  EXPECT_STREQ(received, "through");
  ::close(reader);
  EXPECT_EQ(testsupport::strayFiles(fs::path(pipe).parent_path().string(), "pipe"), "");
}
