// Reading the blank-separated text files of the map chain: lines, fields and numbers.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace textfields {

// Next line of the stream without its line feed; false at the end. A last line without a
// line feed counts, the end after a final line feed is no line. A carriage return before
// the line feed is dropped, as reading in text mode does on the files' home platform.
bool readLine(std::istream& in, std::string& line);

// Splits at every single blank: two blanks give an empty field, a blank at the end adds
// no field, an empty line gives no field. Tabs are ordinary characters.
std::vector<std::string> splitAtBlanks(const std::string& line);

// Decimal number at the start of the field (leading white space skipped, trailing
// characters ignored), rounded to float. False without a number or out of double range.
bool toFloat(const std::string& field, float& value);

}  // namespace textfields
