// Fast text for the number columns of the trajectory and OBJ files. The output is the
// same as printf's "%d" and "%.6f" (both round the exact binary value to nearest, ties
// to even), at a fraction of the cost for files of tens of thousands of lines.
#pragma once

#include <cstdint>
#include <string>

namespace numbertext {

// Appends value as "%d" would print it.
void appendInt(std::string& text, int64_t value);

// Appends value as "%.6f" would print it.
void appendFixed6(std::string& text, double value);

// Writes text to path, created or truncated in binary mode; false when the file cannot be
// created or written.
bool writeFile(const std::string& path, const std::string& text);

}  // namespace numbertext
