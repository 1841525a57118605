// Random (version 4) UUID strings for connector ids.
#ifndef RTM_SRC_UUID_H
#define RTM_SRC_UUID_H

#include <string>

namespace rtm {
std::string makeUuid();
}

#endif
