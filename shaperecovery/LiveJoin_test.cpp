#include "shaperecovery/LiveJoin.h"

#include <gtest/gtest.h>

namespace recovery {

namespace {

CaptureStamp at(uint32_t sec) { return CaptureStamp{sec, 500}; }

// An image set whose reference pixels hold the capture second, so a joined set can be told
// apart by its images as well as by its stamp.
void addSet(LiveJoin& join, int matcher, uint32_t sec) {
  join.addImageSet(matcher, at(sec), cv::Mat(90, 120, CV_8UC3, cv::Scalar::all(sec)),
                   cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(sec + 100)));
}

uint32_t resultSecond(LiveJoin& join, int matcher) {
  CaptureStamp stamp;
  EXPECT_TRUE(join.takeResult(matcher, stamp));
  return stamp.sec;
}

TEST(LiveJoin, EachResultTakesTheOldestImageSetOfItsMatcher) {
  LiveJoin join;
  addSet(join, 0, 1);
  addSet(join, 0, 2);  // the matcher's next set came before the result of the first
  addSet(join, 1, 1);
  EXPECT_EQ(resultSecond(join, 0), 1u);
  EXPECT_FALSE(join.complete());
  EXPECT_EQ(resultSecond(join, 1), 1u);
  ASSERT_TRUE(join.complete());
  EXPECT_EQ(join.stamp().nsec, 500u);
  EXPECT_EQ(join.reference().at<cv::Vec3b>(0, 0)[0], 1);
  EXPECT_EQ(join.second().at<cv::Vec3b>(0, 0)[0], 101);
  join.clearResults();
  EXPECT_FALSE(join.complete());
  // The second set of matcher 0 still waits for its result.
  EXPECT_EQ(resultSecond(join, 0), 2u);
  EXPECT_EQ(join.droppedResults(), 0u);
}

TEST(LiveJoin, ResultsOfSetsTheOtherMatcherSkippedAreDroppedForNewerOnes) {
  LiveJoin join;
  addSet(join, 0, 1);
  addSet(join, 1, 2);  // matcher 1 skipped set 1, matcher 0 will skip set 2
  addSet(join, 0, 3);
  addSet(join, 1, 3);
  EXPECT_EQ(resultSecond(join, 0), 1u);
  EXPECT_EQ(resultSecond(join, 1), 2u);
  EXPECT_FALSE(join.complete());
  EXPECT_EQ(resultSecond(join, 0), 3u);
  EXPECT_FALSE(join.complete());
  EXPECT_EQ(join.droppedResults(), 1u);
  EXPECT_EQ(resultSecond(join, 1), 3u);
  ASSERT_TRUE(join.complete());
  EXPECT_EQ(join.stamp().sec, 3u);
  EXPECT_EQ(join.reference().at<cv::Vec3b>(0, 0)[0], 3);
  EXPECT_EQ(join.droppedResults(), 2u);
  join.reset();
  EXPECT_EQ(join.droppedResults(), 0u);
  CaptureStamp stamp;
  EXPECT_FALSE(join.takeResult(0, stamp));
}

TEST(LiveJoin, SetsAreOneWhenSecondsAndNanosecondsAgree) {
  LiveJoin join;
  const cv::Mat reference(90, 120, CV_8UC3), second(240, 320, CV_8UC3);
  join.addImageSet(0, CaptureStamp{100, 7}, reference, second);
  join.addImageSet(0, CaptureStamp{101, 8}, reference, second);
  join.addImageSet(1, CaptureStamp{100, 8}, reference, second);
  join.addImageSet(1, CaptureStamp{101, 7}, reference, second);
  join.addImageSet(1, CaptureStamp{101, 8}, reference, second);
  CaptureStamp stamp;
  const bool expectedComplete[5] = {false, false, false, false, true};
  const int matchers[5] = {0, 1, 0, 1, 1};
  for (int k = 0; k < 5; ++k) {
    ASSERT_TRUE(join.takeResult(matchers[k], stamp));
    EXPECT_EQ(join.complete(), expectedComplete[k]) << "result " << k;
  }
  EXPECT_EQ(join.stamp().sec, 101u);
  EXPECT_EQ(join.stamp().nsec, 8u);
  join.forgetResult(0);
  EXPECT_FALSE(join.complete());
}

TEST(LiveJoin, AResultWithoutAWaitingSetBelongsToNone) {
  LiveJoin join;
  CaptureStamp stamp{7, 7};
  EXPECT_FALSE(join.takeResult(1, stamp));
  EXPECT_EQ(stamp.sec, 7u);
  addSet(join, 0, 4);
  EXPECT_FALSE(join.takeResult(1, stamp));  // the set belongs to the other matcher
  EXPECT_FALSE(join.complete());
}

TEST(LiveJoin, OnlyTheNewestWaitingSetsAreKept) {
  LiveJoin join;
  for (uint32_t sec = 1; sec <= LiveJoin::kWaitingSets + 1; ++sec) addSet(join, 0, sec);
  EXPECT_EQ(resultSecond(join, 0), 2u);  // set 1 had lost its result
}

}  // namespace

}  // namespace recovery
