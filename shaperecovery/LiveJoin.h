// Live, each matcher takes the newest pair waiting, so the two matchers may skip different
// sets, and the results of one run are joined by the capture time of their set. A matcher
// writes the images of a set on its own image port before the set's result, and results
// carry no time: a result belongs to the oldest image set of its matcher that has no
// result yet. The run takes place when the latest results of both matchers belong to one
// set; a held result whose set the other matcher skipped is dropped for a newer one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include <opencv2/core.hpp>

namespace recovery {

// A capture time as the middleware's time stamps give it.
struct CaptureStamp {
  uint32_t sec;
  uint32_t nsec;
};
inline bool operator==(const CaptureStamp& a, const CaptureStamp& b) {
  return a.sec == b.sec && a.nsec == b.nsec;
}

class LiveJoin {
 public:
  // Image sets of one matcher kept for results to come; an older one beyond them has lost
  // its result and is forgotten.
  static constexpr size_t kWaitingSets = 16;

  void reset();

  // An image set of matcher 0 or 1: its capture time and its two images (kept as given).
  void addImageSet(int matcher, const CaptureStamp& stamp, const cv::Mat& reference,
                   const cv::Mat& second);
  // A result of matcher 0 or 1 arrived: it takes the oldest waiting image set of that
  // matcher, whose stamp is returned in stamp. False when none waits (the result belongs
  // to no known set and is dropped).
  bool takeResult(int matcher, CaptureStamp& stamp);
  // The result just taken cannot be used: the matcher holds none.
  void forgetResult(int matcher) { m_held[matcher] = false; }

  // The latest results of both matchers belong to one set.
  bool complete() const;
  // The set of a complete join: its stamp and its images (those of matcher 0).
  const CaptureStamp& stamp() const { return m_result[0].stamp; }
  const cv::Mat& reference() const { return m_result[0].reference; }
  const cv::Mat& second() const { return m_result[0].second; }
  // After the run: both results used.
  void clearResults();

  // Results replaced by a newer one of the same matcher before their set was complete,
  // since the last reset.
  unsigned long droppedResults() const { return m_droppedResults; }

 private:
  struct ImageSet {
    CaptureStamp stamp;
    cv::Mat reference;
    cv::Mat second;
  };
  std::deque<ImageSet> m_waiting[2];
  ImageSet m_result[2];  // the set of each matcher's latest result
  bool m_held[2] = {false, false};
  unsigned long m_droppedResults = 0;
};

}  // namespace recovery
