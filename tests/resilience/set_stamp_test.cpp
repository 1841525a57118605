// Every value the live chain sends on behalf of a set carries the capture time of that
// set, in the fixed cycles and with the live profile, so the latency of every result from
// its capture is known. Results without a time stamp of their own follow the timed value
// their component sent just before them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/resilience/LiveChain.h"
#include "tests/testing/ProcessTestSupport.h"

using resilience::componentOf;
using resilience::LiveChain;
using testsupport::Program;

namespace {

const char* const kSurfaceDone = "3D shape RTC process was successful";

// "SEC:NSEC" of each value a tap printed with --hex: the first eight bytes of a timed
// value are its tm, seconds then nanoseconds, in the connection's little-endian order.
std::vector<std::string> stampsOf(const Program& tap) {
  std::vector<std::string> stamps;
  const auto word = [](const std::string& hex) {
    uint32_t value = 0;
    for (int byte = 3; byte >= 0; --byte)
      value = value << 8 | static_cast<uint32_t>(std::stoul(hex.substr(byte * 2, 2), nullptr, 16));
    return value;
  };
  for (const std::string& line : tap.outLines()) {
    if (line.compare(0, 6, "bytes ") != 0) continue;
    const size_t data = line.find(": ") + 2;
    if (line.size() < data + 17) continue;
    stamps.push_back(std::to_string(word(line.substr(data, 8))) + ":" +
                     std::to_string(word(line.substr(data + 9, 8))));
  }
  return stamps;
}

class SetStamps : public ::testing::Test {
 protected:
  SetStamps() : chain_(testsupport::makeTempDir("set-stamps"), ns_.address()) {}

  // Taps on the ports, each for count values, then the chain activated.
  void tapAndActivate(const std::vector<std::string>& ports, int count) {
    for (const std::string& port : ports) {
      taps_.push_back(chain_.tap(port, {"--hex", "--count", std::to_string(count), "--timeout",
                                        "180"}));
    }
    chain_.activateAndPlay();
  }

  void expectStamps(const std::vector<std::string>& ports, const std::vector<std::string>& sent) {
    for (size_t k = 0; k < ports.size(); ++k) {
      EXPECT_TRUE(taps_[k]->waitForExit(120)) << ports[k] << "\n" << taps_[k]->transcript();
      EXPECT_EQ(stampsOf(*taps_[k]), sent) << ports[k];
    }
  }

  testsupport::NamingService ns_;
  LiveChain chain_;
  std::vector<std::unique_ptr<Program>> taps_;
};

TEST_F(SetStamps, EveryTimedValueOfTheFixedCyclesCarriesItsSetsCaptureTime) {
  const std::vector<std::string> ports = {
      "CaptureDirector0.rtc:ImgOut_2dcdp1", "CaptureDirector0.rtc:ImgOut_2dcdp2",
      "PairMatcher0.rtc:ImgOut_2dcdp",      "PairMatcher20.rtc:ImgOut_2dcdp2",
      "ShapeRecovery0.rtc:ImgOut",          "ShapeRecovery0.rtc:TrajectPath",
      "SurfaceBuilder0.rtc:ImgOut",         "SurfaceBuilder0.rtc:Storage_dir_path"};
  chain_.startAll();
  chain_.wire();
  tapAndActivate(ports, 1);
  chain_.sendSet("1767225600:123456789");
  expectStamps(ports, {"1767225600:123456789"});
}

TEST_F(SetStamps, TheLiveProfileTakesEachSetThroughTheChainWithItsCaptureTime) {
  const std::vector<std::string> ports = {
      "PairMatcher0.rtc:ImgOut_2dcdp", "PairMatcher20.rtc:ImgOut_2dcdp2",
      "ShapeRecovery0.rtc:TrajectPath", "SurfaceBuilder0.rtc:ImgOut",
      "SurfaceBuilder0.rtc:Storage_dir_path"};
  const std::vector<std::string> sent = {"1767225601:5", "1767225601:40000005",
                                         "1767225601:80000005"};
  chain_.startAll();
  chain_.start("imagesource");  // in the profile; it stays inactive, the test sends the sets
  chain_.wire("ThreeViewShapesLive.xml");
  tapAndActivate(ports, static_cast<int>(sent.size()));
  Program& builder = chain_.program("surfacebuilder");
  for (size_t k = 0; k < sent.size(); ++k) {
    chain_.sendSet(sent[k]);
    ASSERT_TRUE(builder.waitForLineCount(kSurfaceDone, static_cast<int>(k) + 1, 60))
        << builder.transcript() << chain_.program("shaperecovery").transcript();
  }
  expectStamps(ports, sent);
  // Live, the director never waits for the surface status, and a matcher's cycle without a
  // pair writes nothing.
  for (const std::string& line : chain_.program("capturedirector").outLines())
    EXPECT_NE(line, "[active] provider is active.");
  EXPECT_EQ(chain_.program("pairmatcher").countLine("STAGE1: Checks of the input image data"),
            static_cast<int>(sent.size()));
  EXPECT_TRUE(chain_.shapeFilesWritten());
}

}  // namespace
