#include "shaperecovery/TrajectData.h"

#include <algorithm>
#include <new>

#include "common/Console.h"

namespace recovery {

TrajectData::TrajectData(int views) : m_views(std::clamp(views, 0, kMaxViews)) {}

bool TrajectData::Malloc(int count) {
  if (count <= m_capacity) return true;
  common::writeText("Malloc TrajectData object TrajectData::Malloc()\n", common::Stream::Err);
  bool allocated = true;
  // The new buffers are built aside and moved in last, so a failure keeps the old records and
  // capacity. Growing does not carry old records over and invalidates pointers from buffer().
  try {
    std::vector<std::vector<IJMNXYZ>> buffers(m_views, std::vector<IJMNXYZ>(count));
    m_measurement.allocate(2 * m_views, count);
    m_buffers = std::move(buffers);
  } catch (const std::bad_alloc&) {
    allocated = false;
  } catch (const cv::Exception&) {  // OpenCV reports its own allocation failures this way
    allocated = false;
  }
  if (!allocated) {
    common::writeText("cant create IJMNXYZ buf TrajectData::Malloc()\n", common::Stream::Err);
    return false;
  }
  m_capacity = count;
  return true;
}

IJMNXYZ* TrajectData::buffer(int view) {
  if (view < 0 || view >= static_cast<int>(m_buffers.size())) return nullptr;
  return m_buffers[view].data();
}

const IJMNXYZ* TrajectData::buffer(int view) const {
  return const_cast<TrajectData*>(this)->buffer(view);
}

}  // namespace recovery
