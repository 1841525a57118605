// Which inputs of the next run have been collected: one image set and the match results
// of both matchers, in any order. An item that is already held is dropped.
#pragma once

#include <cstdint>

namespace recovery {

class InputCollection {
 public:
  enum Item : uint8_t { kImageSet = 1, kLeftResult = 2, kRightResult = 4 };

  // The collection state as numbered for the operator: 0 none, 1 image set, 2 result 0,
  // 3 result 1, 4 image set and result 0, 5 image set and result 1, 6 both results,
  // 7 all three.
  int state() const;

  // True when the item is to be stored (it is not held yet); false means it is dropped.
  bool accepts(Item item) const { return (m_held & item) == 0; }
  void add(Item item) { m_held |= item; }
  bool complete() const { return m_held == (kImageSet | kLeftResult | kRightResult); }
  void reset() { m_held = 0; }

 private:
  uint8_t m_held = 0;
};

}  // namespace recovery
