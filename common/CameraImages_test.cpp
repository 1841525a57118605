/*
 * Exercises the image checks, the conversions to and from OpenCV buffers, and buffer creation. The
 * check cases are a table: each names its rules, images and count, and the test compares both the
 * verdict and the exact text written. The conversion tests use a region of a larger matrix and an
 * empty one, the two inputs where copying is least straightforward.
 */
#include "CameraImages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImgKit.h"

namespace {

// A negative pixelBytes gives the length that matches the size; any other value sets the length
// directly, which is how a mismatch is made.
RTC::CameraImage makeImage(unsigned width, unsigned height, unsigned bpp = 24,
                           long pixelBytes = -1) {
  RTC::CameraImage image;
  image.width = width;
  image.height = height;
  image.bpp = bpp;
  image.format = CORBA::string_dup("bitmap");
  image.fDiv = 0.0;
  image.pixels.length(pixelBytes >= 0 ? pixelBytes : width * height * 3);
  return image;
}

RTC::MultiCameraImages makeSet(const std::vector<RTC::CameraImage>& images) {
  RTC::MultiCameraImages set;
  set.images.length(images.size());
  for (size_t i = 0; i < images.size(); ++i) set.images[i] = images[i];
  return set;
}

// One row of the table. rules points to one of the constants below and is not owned; checked is
// passed as the count and may be smaller or larger than the number of images.
struct CheckCase {
  const char* what;
  const ImgKit::ImageCheckRules* rules;
  std::vector<RTC::CameraImage> images;
  size_t checked;
  bool passes;
  std::string expectedOutput;  // everything the check writes on its stream
};

// The two kinds of rules the components use: the standard messages on standard output,
// and a component of its own with other messages on standard error and a silent depth test.
const ImgKit::ImageCheckRules kLarge = ImgKit::StandardImageChecks(640, 480, true);
// Differs from kLarge only in its limits, so 320 x 241 fails here by a single row.
const ImgKit::ImageCheckRules kSmall = ImgKit::StandardImageChecks(320, 240, true);
const ImgKit::ImageCheckRules kAnyDepth = ImgKit::StandardImageChecks(640, 480, false);
// The null depth message makes a wrong bpp fail without output, which the "silent depth" case
// relies on.
const ImgKit::ImageCheckRules kOwnMessages = {640,           480,           true,
                                              "empty!",      "oversized!",  nullptr,
                                              "incomplete!", "mismatched!", common::Stream::Err};

// Where an image breaks two rules, only the first may speak: 0 x 1000 is both empty and too high,
// yet just the empty message is expected. With two bad images, both messages must appear in index
// order.
TEST(CheckImageSet, AppliesTheRulesInOrder) {
  const std::string empty = "ERROR: Empty error of image data\n";
  const std::string size = "ERROR: This image data is outside the size target\n";
  const std::string depth = "ERROR: This image data is not implemented in this program\n";
  const std::vector<CheckCase> cases = {
      {"limit is inclusive", &kLarge, {makeImage(640, 480), makeImage(1, 1)}, 2, true, ""},
      {"one column too wide", &kLarge, {makeImage(641, 480), makeImage(1, 1)}, 2, false, size},
      {"empty before size", &kLarge, {makeImage(0, 1000), makeImage(1, 1)}, 2, false, empty},
      {"every image checked",
       &kLarge,
       {makeImage(0, 0), makeImage(8, 8, 32)},
       2,
       false,
       empty + depth},
      {"only the first images",
       &kLarge,
       {makeImage(8, 8), makeImage(8, 8), makeImage(0, 0)},
       2,
       true,
       ""},
      {"320 x 240 limit", &kSmall, {makeImage(320, 241), makeImage(1, 1)}, 2, false, size},
      {"silent depth",
       &kOwnMessages,
       {makeImage(8, 8), makeImage(8, 8, 16), makeImage(8, 8)},
       3,
       false,
       ""},
      {"own messages",
       &kOwnMessages,
       {makeImage(0, 8), makeImage(700, 8), makeImage(8, 8)},
       3,
       false,
       "empty!\noversized!\n"},
      {"no depth check", &kAnyDepth, {makeImage(640, 480, 8)}, 1, true, ""},
      {"short set", &kOwnMessages, {makeImage(8, 8), makeImage(8, 8)}, 3, false, "incomplete!\n"},
      {"pixels too short",
       &kLarge,
       {makeImage(8, 8, 24, 10), makeImage(8, 8)},
       2,
       false,
       "ERROR: The pixel data does not match the image size\n"},
  };
  for (const CheckCase& c : cases) {
    const RTC::MultiCameraImages set = makeSet(c.images);
    const bool toStderr = c.rules->stream == common::Stream::Err;
    // Only the stream named in the rules is captured, so expectedOutput covers that stream alone.
    // The capture must start before the check and be collected once after it.
    toStderr ? testing::internal::CaptureStderr() : testing::internal::CaptureStdout();
    const bool passed = ImgKit::CheckImageSet(set, c.checked, *c.rules);
    const std::string output =
        toStderr ? testing::internal::GetCapturedStderr() : testing::internal::GetCapturedStdout();
    EXPECT_EQ(passed, c.passes) << c.what;
    EXPECT_EQ(output, c.expectedOutput) << c.what;
  }
}

TEST(CameraImages, RoundTripKeepsBytesAndSizeOfARegion) {
  cv::Mat whole(6, 9, CV_8UC3);
  // Random content makes a shifted or swapped row show up in the final comparison.
  cv::randu(whole, 0, 255);
  // Each row of the region holds 15 bytes, but rows start 27 bytes apart in the 9-column matrix,
  // so a single block copy would pick up bytes from outside the region.
  const cv::Mat region = whole(cv::Rect(2, 1, 5, 4));  // rows are not contiguous
  RTC::CameraImage image;
  ASSERT_TRUE(ImgKit::CameraFromImage(region, image));
  EXPECT_EQ(image.width, 5);
  EXPECT_EQ(image.height, 4);
  EXPECT_EQ(image.bpp, 24);
  EXPECT_STREQ(static_cast<const char*>(image.format), "bitmap");
  EXPECT_EQ(image.pixels.length(), 5u * 4u * 3u);
  const cv::Mat back = ImgKit::ImageFromCamera(image);
  // The infinity norm is the largest single difference, so 0 means every byte came back equal.
  EXPECT_EQ(cv::norm(back, region, cv::NORM_INF), 0.0);
}

// The failure must be both returned and reported, so that a caller can skip sending.
TEST(CameraImages, EmptyBufferIsNotSent) {
  RTC::CameraImage image;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ImgKit::CameraFromImage(cv::Mat(), image));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Empty error of image data\n");
}

// The handle starts with another size and channel count, so both have to change. The returned
// reference must be the handle itself, not a copy.
TEST(ImgKit, CreateImageReplacesTheBuffer) {
  cv::Mat handle(3, 3, CV_8UC1);
  cv::Mat& created = ImgKit::CreateImage<ImgKit::RGB8U>(handle, 120, 90);
  EXPECT_EQ(&created, &handle);
  EXPECT_EQ(handle.cols, 120);
  EXPECT_EQ(handle.rows, 90);
  EXPECT_EQ(handle.type(), CV_8UC3);
}

}  // namespace
