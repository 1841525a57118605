// The configuration as the operator sets it, turned into settings or refused with a line
// that names the parameter.
#include "imagesource/SourceSettings.h"

#include <gtest/gtest.h>

namespace imagesource {
namespace {

// The values follow the field order of SourceConfiguration. They must all be valid, so that a test
// which changes one value sees only that one refused.
SourceConfiguration defaults() {
  return {"devices", "/dev/video0|/dev/video1|/dev/video2", 640, 480, 30, 0, "no", 0, "newest"};
}

TEST(SourceConfiguration, ValuesBecomeSettings) {
  SourceConfiguration configuration = defaults();
  configuration.sourceKind = "side_by_side";
  // The blanks around the name must go while the one inside it stays.
  configuration.locations = "  three views.avi ";
  configuration.frameRate = 12.5;
  configuration.loop = "yes";
  configuration.startFrame = 7;
  configuration.dropPolicy = "wait";
  SourceSettings settings;
  std::string error;
  ASSERT_TRUE(parseSourceConfiguration(configuration, settings, error)) << error;
  EXPECT_EQ(settings.kind, SourceKind::kSideBySide);
  EXPECT_EQ(settings.locations, std::vector<std::string>{"three views.avi"});
  EXPECT_EQ(settings.frameRate, 12.5);
  EXPECT_TRUE(settings.loop);
  EXPECT_EQ(settings.startFrame, 7);
  EXPECT_EQ(settings.dropPolicy, DropPolicy::kWait);

  // The same settings object is used again on purpose: loop and the drop policy were set to other
  // values above, so the checks below also show that nothing of the earlier parse remains.
  ASSERT_TRUE(parseSourceConfiguration(defaults(), settings, error)) << error;
  EXPECT_EQ(settings.kind, SourceKind::kDevices);
  EXPECT_EQ(settings.locations,
            (std::vector<std::string>{"/dev/video0", "/dev/video1", "/dev/video2"}));
  EXPECT_FALSE(settings.loop);
  EXPECT_EQ(settings.dropPolicy, DropPolicy::kNewest);
}

TEST(SourceConfiguration, WrongValuesAreRefusedByName) {
  // Each case holds a change to the defaults and the full message expected. The lambdas capture
  // nothing, which is what lets them convert to the plain function pointer.
  const struct {
    void (*change)(SourceConfiguration&);
    const char* error;
  } cases[] = {
      {[](SourceConfiguration& c) { c.sourceKind = "camera"; },
       "source_kind is 'camera'; it takes devices, videos, side_by_side, folders, list, "
       "pipelines"},
      {[](SourceConfiguration& c) { c.locations = "a.avi|b.avi"; },
       "locations holds 2 but source_kind devices takes three locations separated by '|' (view "
       "0 | centre view 1 | view 2)"},
      {[](SourceConfiguration& c) { c.locations = "a||c"; },
       "locations holds 3 (some empty) but source_kind devices takes three locations separated "
       "by '|' (view 0 | centre view 1 | view 2)"},
      {[](SourceConfiguration& c) {
         // Two fields change here, because the kind decides the count: two locations are wrong for
         // a list as well, but the message must then ask for one instead of three.
         c.sourceKind = "list";
         c.locations = "a.txt|b.txt";
       },
       "locations holds 2 but source_kind list takes one location"},
      {[](SourceConfiguration& c) { c.deviceWidth = 0; },
       "device_width, device_height and device_rate must be above 0"},
      {[](SourceConfiguration& c) { c.frameRate = -1; },
       "frame_rate must be 0 (as fast as the source) or above"},
      {[](SourceConfiguration& c) { c.loop = "true"; }, "loop is 'true'; it takes yes, no"},
      {[](SourceConfiguration& c) { c.startFrame = -1; }, "start_frame must be 0 or above"},
      {[](SourceConfiguration& c) { c.dropPolicy = "oldest"; },
       "drop_policy is 'oldest'; it takes newest, wait"},
  };
  for (const auto& c : cases) {
    // Every case starts from fresh defaults, so the change of one cannot cause the refusal of the
    // next.
    SourceConfiguration configuration = defaults();
    c.change(configuration);
    SourceSettings settings;
    std::string error;
    EXPECT_FALSE(parseSourceConfiguration(configuration, settings, error)) << c.error;
    // The whole text is compared, unlike a check of the return value alone, so rewording a message
    // or adding a kind or policy name means changing the cases here.
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace imagesource
