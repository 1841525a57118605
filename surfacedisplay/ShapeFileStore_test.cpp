/*
 * Runs receiveShapeFiles against real directories and checks both its result and the file contents
 * left behind. The fixture gives its tests a source directory that exists and a storage path that
 * does not, so a test that needs storage beforehand creates it itself. The full-disk test stands
 * outside the fixture because its storage has to lie on a small mounted disk.
 */
#include "ShapeFileStore.h"
#include "tests/testing/FullDisk.h"
#include "tests/testing/TestFiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace display {

namespace fs = std::filesystem;

using testsupport::readFile;
using testsupport::writeFile;

namespace {

class ShapeFileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testsupport::testDirectory();
    // The returned path ends in a separator, which the full-disk test relies on when it appends
    // bare file names; here it is dropped because the paths below add their own.
    root_.pop_back();
    received_ = root_ + "/received";
    storage_ = root_ + "/viewer/3d_shape";
    // Only the source is created. storage_ lies two missing levels down, so a successful copy also
    // proves that the parent directories are made.
    fs::create_directories(received_);
  }

  std::string root_;
  std::string received_;
  std::string storage_;
};

TEST_F(ShapeFileStoreTest, CopiesBothFilesIntoANewStorageDirectoryReplacingOldCopies) {
  writeFile(received_ + "/3d_shape.ftv", "new surface");
  writeFile(received_ + "/3d_shape.bmp", "new bitmap");
  ASSERT_EQ(receiveShapeFiles(received_, storage_), ReceiveResult::kStored);
  EXPECT_EQ(readFile(storage_ + "/3d_shape.ftv"), "new surface");

  // Only the surface changes, so the second call must replace one file and still deliver the
  // unchanged bitmap.
  writeFile(received_ + "/3d_shape.ftv", "newer surface");
  ASSERT_EQ(receiveShapeFiles(received_, storage_), ReceiveResult::kStored);
  EXPECT_EQ(readFile(storage_ + "/3d_shape.ftv"), "newer surface");
  EXPECT_EQ(readFile(storage_ + "/3d_shape.bmp"), "new bitmap");
  // The sender's files stay where they are.
  EXPECT_TRUE(fs::exists(received_ + "/3d_shape.ftv"));
}

TEST_F(ShapeFileStoreTest, RefusesWhatIsNotADirectoryAndIgnoresAnIncompletePair) {
  writeFile(received_ + "/3d_shape.ftv", "surface only");
  EXPECT_EQ(receiveShapeFiles(received_ + "/3d_shape.ftv", storage_),
            ReceiveResult::kNotADirectory);
  EXPECT_EQ(receiveShapeFiles(root_ + "/nowhere", storage_), ReceiveResult::kNotADirectory);
  EXPECT_EQ(receiveShapeFiles(received_, storage_), ReceiveResult::kIncomplete);
  // Holds only if the pair is checked before the storage directory is created.
  EXPECT_FALSE(fs::exists(storage_));
}

TEST_F(ShapeFileStoreTest, TheOwnStorageDirectoryIsLoadedInPlace) {
  fs::create_directories(storage_);
  writeFile(storage_ + "/3d_shape.ftv", "kept surface");
  writeFile(storage_ + "/3d_shape.bmp", "kept bitmap");
  // The three spellings differ as text but name one directory, so comparing the strings alone
  // would recognise just the first.
  for (const std::string& spelling : {storage_, storage_ + "/", root_ + "/viewer/./3d_shape"}) {
    ASSERT_EQ(receiveShapeFiles(spelling, storage_), ReceiveResult::kStored) << spelling;
    EXPECT_EQ(readFile(storage_ + "/3d_shape.ftv"), "kept surface");
    EXPECT_EQ(readFile(storage_ + "/3d_shape.bmp"), "kept bitmap");
  }
}

TEST_F(ShapeFileStoreTest, ACopyThatCannotBeMadeFails) {
  writeFile(received_ + "/3d_shape.ftv", "surface");
  fs::create_directories(received_ + "/3d_shape.bmp");  // exists, but cannot be copied as a file
  EXPECT_EQ(receiveShapeFiles(received_, storage_), ReceiveResult::kCopyFailed);
  EXPECT_FALSE(fs::exists(storage_ + "/3d_shape.bmp"));
}

// The viewer's storage on a full disk: the earlier pair stays whole, the new one is not
// taken in part, and nothing is left beside it.
TEST(ShapeFileStoreOnFullDisk, KeepsTheEarlierPair) {
  testsupport::FullDisk disk(512 * 1024);
  SKIP_UNLESS_MOUNTED(disk);
  const std::string received = testsupport::testDirectory();
  const std::string storage = disk.path() + "/3d_shape";
  writeFile(received + "3d_shape.ftv", "first surface");
  writeFile(received + "3d_shape.bmp", "first bitmap");
  ASSERT_EQ(receiveShapeFiles(received, storage), ReceiveResult::kStored);
  ASSERT_TRUE(disk.fill());
  // At 200000 bytes the new surface needs far more room than the 13-byte first one, while the
  // short bitmap alone might still fit; the pair must be refused together.
  writeFile(received + "3d_shape.ftv", std::string(200000, 's'));
  writeFile(received + "3d_shape.bmp", "second bitmap");
  EXPECT_EQ(receiveShapeFiles(received, storage), ReceiveResult::kCopyFailed);
  EXPECT_EQ(readFile(storage + "/3d_shape.ftv"), "first surface");
  EXPECT_EQ(readFile(storage + "/3d_shape.bmp"), "first bitmap");
  EXPECT_EQ(testsupport::strayFiles(storage, "3d_shape\\.(ftv|bmp)"), "");
}

}  // namespace

}  // namespace display
