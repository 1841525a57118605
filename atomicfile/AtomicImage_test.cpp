/*
 * Checks that the extension picks the encoding and that a failed encoding or write leaves the
 * directory or the earlier image as it was.
 */
#include "atomicfile/AtomicImage.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "tests/testing/FullDisk.h"
#include "tests/testing/TestFiles.h"

TEST(AtomicImage, WritesTheFormatOfTheExtension) {
  const std::string dir = testsupport::testDirectory();
  const cv::Mat image(6, 8, CV_8UC3, cv::Scalar(10, 20, 30));
  for (const char* name : {"a.bmp", "a.png", "a.jpg"}) {
    ASSERT_TRUE(atomicfile::writeImageWhole(dir + name, image)) << name;
    const cv::Mat read = cv::imread(dir + name);
    EXPECT_EQ(read.size(), image.size()) << name;
  }
  // imread recognises a format by content, not by name, so the size check above would pass for a
  // wrongly encoded file; the leading bytes settle it.
  EXPECT_EQ(testsupport::readFile(dir + "a.bmp").substr(0, 2), "BM");
  EXPECT_EQ(testsupport::readFile(dir + "a.png").substr(1, 3), "PNG");
  EXPECT_EQ(testsupport::readFile(dir + "a.jpg").substr(0, 2), "\xff\xd8");
  for (const char* name : {"noextension", "dir.x/noextension", "a.unknown"}) {
    // The first two names fail the extension test; "a.unknown" passes it and is turned down by the
    // encoder.
    EXPECT_FALSE(atomicfile::writeImageWhole(dir + name, image)) << name;
  }
  EXPECT_FALSE(atomicfile::writeImageWhole(dir + "empty.png", cv::Mat()));
  EXPECT_EQ(testsupport::strayFiles(dir, "a\\.(bmp|png|jpg)"), "");
}

TEST(AtomicImage, OnAFullDiskTheEarlierImageStays) {
  testsupport::FullDisk disk(256 * 1024);
  SKIP_UNLESS_MOUNTED(disk);
  const std::string path = disk.path() + "/texture.jpg";
  ASSERT_TRUE(atomicfile::writeImageWhole(path, cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3))));
  const std::string earlier = testsupport::readFile(path);
  ASSERT_TRUE(disk.fill());
  // Encoding needs no disk space, so the failure arises in writeWhole, before the rename could
  // replace the earlier image.
  EXPECT_FALSE(atomicfile::writeImageWhole(path, cv::Mat(64, 64, CV_8UC3, cv::Scalar(9, 9, 9))));
  EXPECT_EQ(testsupport::readFile(path), earlier);
  EXPECT_EQ(testsupport::strayFiles(disk.path(), "texture\\.jpg"), "");
}
