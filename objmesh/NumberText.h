// Fast text for the number columns of the trajectory and OBJ files. The output is the
// same as printf's "%d" and "%.6f" (both round the exact binary value to nearest, ties
// to even), at a fraction of the cost for files of tens of thousands of lines. The
// writers put their characters at out and return the end; callers build a line in a
// local buffer and append it whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace numbertext {

// Room a writer may need: "%d" of any int64, "%.6f" of any float ("-" + 39 digits + ".").
constexpr size_t kMaxIntLength = 20;
constexpr size_t kMaxFixed6Length = 48;

// value as "%d" would print it.
char* writeInt(char* out, int64_t value);

// value as "%.6f" would print it (the files carry 32-bit floats only).
char* writeFixed6(char* out, float value);

}  // namespace numbertext
