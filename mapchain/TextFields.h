// Field rules shared by the text files of the map chain: data lines split at every single
// blank, numbers read from the start of a field with the rest of the field ignored.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace mapchain {

// Every blank ends a field, so two blanks in a row give an empty field; a blank at the end
// of the line adds no field and an empty line has none. Tabs are ordinary characters.
std::vector<std::string> splitFields(const std::string& line);

// A line whose very first character is '#' carries no data.
inline bool isCommentLine(const std::string& line) { return !line.empty() && line[0] == '#'; }

// Base-10 integer after optional leading white space; trailing characters are ignored.
// False when the field starts with no number or the number does not fit 32 bits.
bool parseInt32(const std::string& field, int32_t& value);

// Decimal floating-point number read in double precision and rounded to float; false when
// the field starts with no number or the number is out of double's range.
bool parseFloat32(const std::string& field, float& value);

// Opens a regular file (or anything readable that is not a directory) for reading.
bool openTextFile(const std::string& path, std::ifstream& file);

}  // namespace mapchain
