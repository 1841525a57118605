/*
 * Checks the free functions that prepare data for the page or take it from there: folders named in
 * reported lines, base64 in both directions, and the JSON of a received value with its images. No
 * SystemControl is constructed, so none of this needs a naming service.
 */
#include "SystemControl.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <nlohmann/json.hpp>

namespace rtweb {
namespace {

using nlohmann::json;

TEST(SystemControlTest, ReportedValuesNameTheirFolders) {
  namespace fs = std::filesystem;
  fs::path base = fs::temp_directory_path() / ("rtweb_reported_" + std::to_string(::getpid()));
  fs::create_directories(base / "3d_shape");
  std::ofstream(base / "TrajectData00L.ijmnxyz") << "x";
  // Only absolute paths count, so the heading and the relative path give nothing. The file gives
  // the folder it lies in, and base is expected once although missing.txt lies in it too.
  std::vector<std::string> lines = {"strings 3",
                                    (base / "TrajectData00L.ijmnxyz").string(),
                                    (base / "3d_shape").string(),
                                    (base / "missing.txt").string(),
                                    "relative/path",
                                    ""};
  EXPECT_EQ(reportedFolders(lines),
            (std::vector<std::string>{base.string(), (base / "3d_shape").string()}));
  fs::remove_all(base);
}

TEST(SystemControlTest, Base64OfTheStandardsExamples) {
  const std::pair<const char*, const char*> examples[] = {{"", ""},
                                                          {"f", "Zg=="},
                                                          {"fo", "Zm8="},
                                                          {"foo", "Zm9v"},
                                                          {"foob", "Zm9vYg=="},
                                                          {"fooba", "Zm9vYmE="},
                                                          {"foobar", "Zm9vYmFy"}};
  for (auto [plain, encoded] : examples) {
    const std::vector<unsigned char> bytes(plain, plain + std::strlen(plain));
    EXPECT_EQ(base64(bytes), encoded) << plain;
    EXPECT_EQ(fromBase64(encoded), bytes) << encoded;
  }
  // These bytes split into the six-bit values 63, 63, 59 and 61, so the last digit of the alphabet
  // is reached.
  EXPECT_EQ(base64({0xff, 0xfe, 0xfd}), "//79");
  EXPECT_EQ(fromBase64("//79"), (std::vector<unsigned char>{0xff, 0xfe, 0xfd}));
  // In turn: padding cut short, a digit after padding, too much padding, a foreign character, text
  // after the end, and a space in text of a valid length.
  for (const char* wrong : {"Zg=", "Zg=a", "Z===", "Zm9v*mFy", "Zg==Zg==", "Zm 9"})
    EXPECT_FALSE(fromBase64(wrong).has_value()) << wrong;
}

TEST(SystemControlTest, ReceivedImagesBecomePngDataUrls) {
  cv::Mat pixel(1, 2, CV_8UC3, cv::Scalar(255, 0, 0));
  cv::Mat large(900, 1200, CV_8UC3, cv::Scalar(0, 128, 0));
  json value =
      describeReceived("A0:o", "IDL:RTC/CameraImage:1.0", 3, {"image 2 x 1"}, {pixel, large});
  EXPECT_EQ(value["count"], 3);
  EXPECT_EQ(value["lines"], json({"image 2 x 1"}));
  ASSERT_EQ(value["images"].size(), 2u);
  for (const auto& image : value["images"]) {
    std::string text = image.get<std::string>();
    // The PNG signature 89 50 4E 47 0D 0A 1A 0A, in base64.
    EXPECT_EQ(text.rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
    EXPECT_EQ((text.size() - 22) % 4, 0u);
  }
  // Read back, the pixels are the image's; a large one is scaled down to 640 on its longer side.
  auto decode = [](const std::string& url) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uchar> bytes;
    uint32_t bits = 0;
    int count = 0;
    for (char c : url.substr(22)) {
      if (c == '=') break;
      bits = bits << 6 | uint32_t(digits.find(c));
      // count holds the bits not yet given out: 6, then 12 down to 4, 10 down to 2, 8 down to 0,
      // so four digits give three bytes.
      if ((count += 6) >= 8) bytes.push_back(uchar(bits >> (count -= 8)));
    }
    return cv::imdecode(bytes, cv::IMREAD_COLOR);
  };
  cv::Mat first = decode(value["images"][0]), second = decode(value["images"][1]);
  ASSERT_EQ(first.size(), cv::Size(2, 1));
  EXPECT_EQ(first.at<cv::Vec3b>(0, 1), cv::Vec3b(255, 0, 0));
  // 1200 x 900 times 640/1200 is 640 x 480; Size takes the width first, the Mat constructor the
  // rows.
  EXPECT_EQ(second.size(), cv::Size(640, 480));
}

}  // namespace
}  // namespace rtweb
