#include "shaperecovery/InputCollection.h"

#include <gtest/gtest.h>

namespace recovery {

namespace {

// The items that lead from state 0 to each state, in one order.
InputCollection collectionInState(int state) {
  // Held items as bits, by state number. Entries 3 and 4 break plain counting: state 3 is result 1
  // alone (bit 4), state 4 is image set plus result 0 (1 + 2 = 3).
  static const uint8_t kHeld[8] = {0, 1, 2, 4, 3, 5, 6, 7};
  InputCollection collection;
  for (const InputCollection::Item item :
       {InputCollection::kImageSet, InputCollection::kLeftResult, InputCollection::kRightResult}) {
    if (kHeld[state] & item) collection.add(item);
  }
  return collection;
}

TEST(InputCollection, EveryStateAndItemFollowTheTable) {
  // Next state per state for an image set, result 0 and result 1; -1 marks a dropped item.
  const int kNext[8][3] = {{1, 2, 3},   {-1, 4, 5},  {4, -1, 6},  {5, 6, -1},
                           {-1, -1, 7}, {-1, 7, -1}, {7, -1, -1}, {-1, -1, -1}};
  const InputCollection::Item kItems[3] = {InputCollection::kImageSet, InputCollection::kLeftResult,
                                           InputCollection::kRightResult};
  for (int state = 0; state < 8; ++state) {
    for (int i = 0; i < 3; ++i) {
      // Built anew for each item, since a stored item would change the state in which the next one
      // is tried.
      InputCollection collection = collectionInState(state);
      ASSERT_EQ(collection.state(), state);
      const bool stored = kNext[state][i] != -1;
      EXPECT_EQ(collection.accepts(kItems[i]), stored) << "state " << state << " item " << i;
      if (stored) collection.add(kItems[i]);
      EXPECT_EQ(collection.state(), stored ? kNext[state][i] : state);
      EXPECT_EQ(collection.complete(), collection.state() == 7);
    }
  }
  InputCollection full = collectionInState(7);
  full.reset();
  EXPECT_EQ(full.state(), 0);
}

}  // namespace

}  // namespace recovery
