/*
 * Keeps one queue of image sets per matcher, pairs an arriving result with the front of its queue,
 * and reports a complete join once both held results carry the same stamp.
 */
#include "shaperecovery/LiveJoin.h"

namespace recovery {

void LiveJoin::reset() {
  for (int matcher = 0; matcher < 2; ++matcher) {
    m_waiting[matcher].clear();
    m_result[matcher] = ImageSet{};
    m_held[matcher] = false;
  }
  m_droppedResults = 0;
}

void LiveJoin::addImageSet(int matcher, const CaptureStamp& stamp, const cv::Mat& reference,
                           const cv::Mat& second) {
  std::deque<ImageSet>& waiting = m_waiting[matcher];
  if (waiting.size() == kWaitingSets) waiting.pop_front();
  // Copying a cv::Mat shares its pixels, so the clones keep the set unchanged if the caller reuses
  // its buffers.
  waiting.push_back(ImageSet{stamp, reference.clone(), second.clone()});
}

bool LiveJoin::takeResult(int matcher, CaptureStamp& stamp) {
  std::deque<ImageSet>& waiting = m_waiting[matcher];
  if (waiting.empty()) return false;
  // A result still held here is about to be overwritten.
  if (m_held[matcher]) ++m_droppedResults;
  m_result[matcher] = std::move(waiting.front());
  waiting.pop_front();
  m_held[matcher] = true;
  stamp = m_result[matcher].stamp;
  return true;
}

bool LiveJoin::complete() const {
  return m_held[0] && m_held[1] && m_result[0].stamp == m_result[1].stamp;
}

void LiveJoin::clearResults() {
  m_held[0] = false;
  m_held[1] = false;
}

}  // namespace recovery
