#include "objmesh/NumberText.h"

#include <charconv>
#include <cstring>

namespace numbertext {

namespace {

// "00" to "99", for writing two digits at a time.
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kDigitPairs;

// The decimal digits of value, ending just before end; returns where they begin.
char* writeDigitsBackwards(char* end, uint64_t value) {
  while (value >= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs.text + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs.text + 2 * value, 2);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

}  // namespace

char* writeInt(char* out, int64_t value) {
  return std::to_chars(out, out + kMaxIntLength, value).ptr;
}

char* writeFixed6(char* out, float value) {
  // A finite float is M * 2^e with M below 2^24, so value * 10^6 = M * 10^6 * 2^e with
  // M * 10^6 below 2^44: exact in 64 bits for e up to 19, and for negative e a right
  // shift with round-half-even gives the printed number of millionths exactly.
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const uint32_t biased = (bits >> 23) & 0xffu;
  const uint64_t mantissa = biased == 0 ? (bits & 0x7fffffu) : ((bits & 0x7fffffu) | 0x800000u);
  const int exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  if (biased == 0xffu || exponent > 19) {  // infinite, NaN, or 2^43 and above
    return std::to_chars(out, out + kMaxFixed6Length, double{value}, std::chars_format::fixed, 6)
        .ptr;
  }
  const uint64_t scaled = mantissa * 1000000u;
  uint64_t millionths = 0;
  if (exponent >= 0) {
    millionths = scaled << exponent;
  } else if (exponent > -64) {
    const int shift = -exponent;
    millionths = scaled >> shift;
    const uint64_t remainder = scaled & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (remainder > half || (remainder == half && (millionths & 1u))) ++millionths;
  }

  char digits[kMaxFixed6Length];
  char* const end = digits + sizeof digits;
  // Six fraction digits with their leading zeros, the point, then the whole part.
  char* begin = writeDigitsBackwards(end, millionths % 1000000u + 1000000u) + 1;
  *--begin = '.';
  begin = writeDigitsBackwards(begin, millionths / 1000000u);
  if (bits >> 31) *--begin = '-';
  const size_t length = static_cast<size_t>(end - begin);
  std::memcpy(out, begin, length);
  return out + length;
}

}  // namespace numbertext
