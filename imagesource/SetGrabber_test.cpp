// The way from read frames to the sets sent: the size sent, the centre view's time and the
// skew, the newest-wins mailbox, pacing, and the reading thread at the end of a source.
#include "imagesource/SetGrabber.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "imagesource/SetAssembly.h"
#include "imagesource/SetMailbox.h"
#include "imagesource/testing/SourceFiles.h"
#include "tests/testing/TestFiles.h"

namespace imagesource {
namespace {

using std::chrono::milliseconds;

// The cases cover each limit alone and both together. For 700 x 480 the factor 640/700 gives a
// height of 438.86, rounded down to 438; for 3000 x 2 the height would become 0 and is held at 1.
TEST(SentSize, FitsInto640By480KeepingTheAspectRatio) {
  const struct {
    cv::Size view, sent;
  } cases[] = {
      {{640, 480}, {640, 480}},  {{64, 48}, {64, 48}},     {{1280, 960}, {640, 480}},
      {{1920, 1080}, {640, 360}}, {{700, 480}, {640, 438}}, {{320, 1000}, {153, 480}},
      {{641, 480}, {640, 479}},   {{640, 481}, {638, 480}}, {{3000, 2}, {640, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(sentSize(c.view), c.sent) << c.view;
}

TEST(AssembleSet, CentreTimeSkewAndSize) {
  RawSet raw;
  const CaptureClock::time_point t0 = CaptureClock::now();
  for (int view = 0; view < kViews; ++view)
    raw.views[view] = cv::Mat(960, 1280, CV_8UC3, testing::frameColour(view, 3));
  // The centre view is the latest and view 2 the earliest, so the expected time and skew differ
  // from what taking view 0 or neighbouring views would give.
  raw.captureTimes = {t0 + milliseconds(2), t0 + milliseconds(7), t0};
  ImageSet set;
  assembleSet(raw, set);
  EXPECT_EQ(set.captureTime, t0 + milliseconds(7));
  EXPECT_NEAR(set.skewSeconds, 0.007, 1e-9);
  for (int view = 0; view < kViews; ++view) {
    EXPECT_EQ(set.views[view].size(), cv::Size(640, 480));
    EXPECT_EQ(set.views[view].type(), CV_8UC3);
    // Each view is a flat colour, which area averaging leaves as it is, so the frame number can
    // still be read after scaling.
    EXPECT_EQ(testing::frameOf(set.views[view], view), 3);
  }
}

// Only the centre view is filled, as the mailbox tests tell sets apart by that view alone.
ImageSet setOfFrame(int frame) {
  ImageSet set;
  set.views[kCentreView] = cv::Mat(4, 4, CV_8UC3, testing::frameColour(kCentreView, frame));
  return set;
}

TEST(SetMailbox, TheNewestSetWinsAndEveryReplacedOneCounts) {
  SetMailbox mailbox;
  ImageSet taken;
  EXPECT_FALSE(mailbox.take(taken));
  EXPECT_TRUE(mailbox.empty());
  // Three puts with no take between them: frames 0 and 1 are replaced, which makes two dropped,
  // and frame 2 remains.
  for (int frame = 0; frame < 3; ++frame) mailbox.put(setOfFrame(frame));
  EXPECT_EQ(mailbox.dropped(), 2u);
  ASSERT_TRUE(mailbox.take(taken));
  EXPECT_EQ(testing::frameOf(taken.views[kCentreView], kCentreView), 2);
  EXPECT_FALSE(mailbox.take(taken));
  mailbox.put(setOfFrame(4));
  EXPECT_EQ(mailbox.dropped(), 2u);  // the slot was empty

  // A reader waiting for the slot to empty goes on when it is taken, or when closed.
  std::thread taker([&] {
    // Takes frame 4, put above. The result is the same whether the take comes before or during the
    // wait.
    ImageSet set;
    mailbox.take(set);
  });
  EXPECT_TRUE(mailbox.waitUntilTaken());
  taker.join();
  // The slot is filled again and nobody takes it, so only the close can end the wait, and the
  // answer must be false.
  mailbox.put(setOfFrame(5));
  std::thread closer([&] { mailbox.close(); });
  EXPECT_FALSE(mailbox.waitUntilTaken());
  closer.join();
  // Clearing also undoes the close, which the component relies on when it is activated a second
  // time.
  mailbox.clear();
  EXPECT_TRUE(mailbox.empty());
  EXPECT_EQ(mailbox.dropped(), 0u);
  EXPECT_TRUE(mailbox.waitUntilTaken());
}

TEST(FramePacer, OnePeriodApartWithoutBursts) {
  const PaceClock::time_point t0 = PaceClock::now();
  FramePacer pacer(10);
  // The first call sets the grid at t0; the second, 1 ms later, gets the next place on it and not
  // its own time.
  EXPECT_EQ(pacer.due(t0), t0);
  EXPECT_EQ(pacer.due(t0 + milliseconds(1)), t0 + milliseconds(100));
  // Late by less than a period: the next one keeps its place.
  EXPECT_EQ(pacer.due(t0 + milliseconds(250)), t0 + milliseconds(200));
  // Late by more: afresh from now, no burst of sets to catch up.
  EXPECT_EQ(pacer.due(t0 + milliseconds(1000)), t0 + milliseconds(1000));
  // The grid now starts from the 1000 ms of the restart, so a second call at the same moment is
  // one period later.
  EXPECT_EQ(pacer.due(t0 + milliseconds(1000)), t0 + milliseconds(1100));

  // A camera at 30 frames a second paced to 10 sets: every third frame, taken up to a
  // quarter period early.
  FramePacer camera(10);
  // After this set the next is due at 100 ms and accepted from 75 ms on, which is why 74 is
  // refused and 99 taken.
  EXPECT_TRUE(camera.isDue(t0));
  EXPECT_FALSE(camera.isDue(t0 + milliseconds(33)));
  EXPECT_FALSE(camera.isDue(t0 + milliseconds(74)));
  EXPECT_TRUE(camera.isDue(t0 + milliseconds(99)));
  // The due time moved to 200 ms, not 199, so the window opens at 175: 133 is too early and 176 is
  // in time.
  EXPECT_FALSE(camera.isDue(t0 + milliseconds(133)));
  EXPECT_TRUE(camera.isDue(t0 + milliseconds(176)));
  // The set was due at 300 ms. One more period gives 400, still in the past, so the next becomes
  // 1100 and its window opens at 1075, between the two calls below.
  EXPECT_TRUE(camera.isDue(t0 + milliseconds(1000)));  // after a stall, afresh from now
  EXPECT_FALSE(camera.isDue(t0 + milliseconds(1074)));
  EXPECT_TRUE(camera.isDue(t0 + milliseconds(1076)));

  // Rate 0 keeps no grid: due returns the time it is given, and isDue accepts two sets at the same
  // moment.
  FramePacer asFastAsTheSource(0);
  EXPECT_EQ(asFastAsTheSource.due(t0), t0);
  EXPECT_EQ(asFastAsTheSource.due(t0 + milliseconds(1)), t0 + milliseconds(1));
  EXPECT_TRUE(asFastAsTheSource.isDue(t0));
  EXPECT_TRUE(asFastAsTheSource.isDue(t0));
}

TEST(StatusLine, TellsCountsAndSkew) {
  GrabberCounts counts;
  counts.setsRead = 120;
  counts.corruptFrames = 1;
  // Held in seconds and told in milliseconds, so 0.00125 has to come out as 1.25.
  counts.largestSkewSeconds = 0.00125;
  EXPECT_EQ(statusLine(counts, 118, 2),
            "sets read: 120, sent: 118, dropped: 2, corrupt frames skipped: 1, largest skew "
            "between views: 1.25 ms");
}

class SetGrabberTest : public ::testing::Test {
 protected:
  // Folders of `count` frames, frame `corrupt` of view 1 broken (none when -1).
  SourceSettings folders(int count, int corrupt = -1) {
    SourceSettings settings;
    settings.kind = SourceKind::kFolders;
    for (int view = 0; view < kViews; ++view) {
      const std::string folder = dir + "view" + std::to_string(view);
      const std::vector<std::string> images =
          testing::writeImages(folder, view, count, cv::Size(16, 12));
      // Overwrites a valid image after all were written, so the folders still hold equally many
      // files and only decoding fails.
      if (view == 1 && corrupt >= 0) testsupport::writeFile(images[corrupt], "broken");
      settings.locations.push_back(folder);
    }
    return settings;
  }
  // The thread is already reading when this returns, so a test cannot count on finding the mailbox
  // still empty.
  std::unique_ptr<SetGrabber> start(const SourceSettings& settings) {
    std::string error;
    std::unique_ptr<SetReader> reader = openSetReader(settings, error);
    EXPECT_TRUE(reader) << error;
    return std::make_unique<SetGrabber>(std::move(reader), settings, mailbox);
  }
  // Takes sets as the grabber makes them until it ends or `count` were taken.
  std::vector<int> takeSets(SetGrabber& grabber, size_t count) {
    std::vector<int> frames;
    while (frames.size() < count) {
      ImageSet set;
      // The mailbox is looked at again after the state, because the last set may arrive between a
      // take that found nothing and the end of the source. Without that second look the set could
      // be lost from the result.
      if (mailbox.take(set)) {
        frames.push_back(testing::frameOf(set.views[kCentreView], kCentreView));
      } else if (grabber.state() != GrabberState::kReading && mailbox.empty()) {
        break;
      } else {
        std::this_thread::yield();
      }
    }
    return frames;
  }
  // Returns only for a source that ends or fails. Under kWait, a set that nobody takes would keep
  // the grabber reading and this loop spinning.
  void waitWhileReading(SetGrabber& grabber) {
    while (grabber.state() == GrabberState::kReading) std::this_thread::yield();
  }

  std::string dir = testsupport::testDirectory();
  // Belongs to the fixture, so it outlives the grabbers, which are local to the tests and hold a
  // reference to it.
  SetMailbox mailbox;
};

TEST_F(SetGrabberTest, EndOfSourceWithoutLoopAfterEverySetWasTaken) {
  SourceSettings settings = folders(3);
  // The reader waits for each set to be taken, so none can be replaced. Ten are asked for, and
  // takeSets stops at three because the source ended.
  settings.dropPolicy = DropPolicy::kWait;
  std::unique_ptr<SetGrabber> grabber = start(settings);
  EXPECT_EQ(takeSets(*grabber, 10), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(grabber->state(), GrabberState::kEnded);
  EXPECT_EQ(grabber->counts().setsRead, 3u);
  EXPECT_EQ(mailbox.dropped(), 0u);
}

TEST_F(SetGrabberTest, LoopStartsAgainAtTheStartFrameAndSkipsCorruptFrames) {
  // Frame 2 of view 1 is broken and each pass starts at frame 1, so a pass gives frames 1 and 3;
  // six sets therefore need three passes.
  SourceSettings settings = folders(4, 2);
  settings.dropPolicy = DropPolicy::kWait;
  settings.loop = true;
  settings.startFrame = 1;
  std::unique_ptr<SetGrabber> grabber = start(settings);
  EXPECT_EQ(takeSets(*grabber, 6), (std::vector<int>{1, 3, 1, 3, 1, 3}));
  grabber->stop();
  // Stopping is neither an end nor a failure, so the state does not change.
  EXPECT_EQ(grabber->state(), GrabberState::kReading);
  const GrabberCounts counts = grabber->counts();
  // Lower bounds, as the thread may read on between the sixth take and the stop. Each pass meets
  // the broken frame at most once, which gives the upper bound.
  EXPECT_GE(counts.passes, 3u);
  EXPECT_GE(counts.corruptFrames, 3u);
  EXPECT_LE(counts.corruptFrames, counts.passes);
}

TEST_F(SetGrabberTest, UnsentSetsAreDroppedForNewerOnes) {
  std::unique_ptr<SetGrabber> grabber = start(folders(5));
  // Nothing is taken until the source has ended. This makes the count exact: of five sets, four
  // are replaced and frame 4 is left.
  waitWhileReading(*grabber);
  EXPECT_EQ(grabber->state(), GrabberState::kEnded);
  EXPECT_EQ(grabber->counts().setsRead, 5u);
  EXPECT_EQ(mailbox.dropped(), 4u);
  EXPECT_EQ(takeSets(*grabber, 10), (std::vector<int>{4}));
}

TEST_F(SetGrabberTest, LoopOverASourceWithoutAGoodSetFails) {
  // The only frame is broken, so the first pass ends with no set read. restartSource then reports
  // a failure where it would otherwise loop without end.
  SourceSettings settings = folders(1, 0);
  settings.loop = true;
  std::unique_ptr<SetGrabber> grabber = start(settings);
  waitWhileReading(*grabber);
  EXPECT_EQ(grabber->state(), GrabberState::kFailed);
  EXPECT_EQ(grabber->failure(),
            "the source gave no set that decodes from its start frame to its end; check the "
            "source and start_frame");
}

}  // namespace
}  // namespace imagesource
