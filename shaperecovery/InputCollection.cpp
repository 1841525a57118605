#include "shaperecovery/InputCollection.h"

namespace recovery {

int InputCollection::state() const {
  // Indexed by the held items as bits: image set 1, result 0 2, result 1 4.
  static const int kStateOfHeld[8] = {0, 1, 2, 4, 3, 5, 6, 7};
  return kStateOfHeld[m_held];
}

}  // namespace recovery
