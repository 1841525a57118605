/*
 * Builds UUID text from two 64-bit draws of one engine, seeded once and shared by all threads, so
 * the draws are made under a mutex.
 */
#include "Uuid.h"

#include <cstdio>
#include <mutex>
#include <random>

namespace rtm {
std::string makeUuid() {
  static std::mutex mutex;
  static std::mt19937_64 engine(std::random_device{}());
  unsigned char bytes[16];
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < 16; i += 8) {
      unsigned long long word = engine();
      for (int b = 0; b < 8; ++b) {
        bytes[i + b] = static_cast<unsigned char>(word >> (8 * b));
      }
    }
  }
  // The top bits carry version and variant: 0xab becomes 0x4b here, and 0xff becomes 0xbf in byte
  // 8.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  // 32 digits, 4 hyphens and the terminator.
  char text[37];
  std::snprintf(text, sizeof(text),
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}
}  // namespace rtm
