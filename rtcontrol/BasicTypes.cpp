/*
 * Builds one table that ties the repository identifier of each time-stamped data type to two
 * functions, one turning words into an encoder and one turning received bytes into text lines. The
 * work is split in two layers: small element types parse and print a single value, and the scalar
 * and sequence templates wrap them in the CORBA struct around it. Strings have their own builders
 * because their members are assigned from character pointers. Words are checked when make runs,
 * whereas the bytes are produced later, when the returned encoder is called with the byte order.
 * Bad words end in a RequestError that quotes the word or gives the count.
 */
#include "BasicTypes.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "Result.h"

namespace rtcontrol {

namespace {

// ---------------------------------------------------------------------------------------
// Words of one element

long long wholeNumber(const std::string& word, long long min, long long max) {
  // strtoll reports trouble in three ways, all tested below: where it stopped (end), errno for a
  // number too large for long long, and the value itself. errno must be cleared first, since a
  // successful call leaves an old error in place.
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(word.c_str(), &end, 10);
  // The empty word needs its own test because strtoll reads it as 0 with end at the terminator.
  // The leading space does too, since strtoll skips it. "12x" fails on end, and 70000 for a 16-bit
  // short (-32768 to 32767) fails on the range.
  if (word.empty() || *end != '\0' || errno != 0 || value < min || value > max ||
      std::isspace(word[0]))
    throw RequestError("'" + word + "' is not a whole number from " + std::to_string(min) + " to " +
                       std::to_string(max));
  return value;
}

// Follows the same pattern as wholeNumber but without a range. What strtod itself reads is
// accepted, so "1e3", "inf" and "nan" pass, while a value too large for a double sets ERANGE and
// is refused.
double realNumber(const std::string& word) {
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(word.c_str(), &end);
  if (word.empty() || *end != '\0' || errno == ERANGE || std::isspace(word[0]))
    throw RequestError("'" + word + "' is not a number");
  return value;
}

// UTF-8 to code points; throws on a malformed sequence.
std::wstring wide(const std::string& text) {
  // Each round reads one character: the lead byte tells how many bytes follow, and i then moves
  // past the whole group.
  std::wstring out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the count: 0xxxxxxx none, 110xxxxx one, 1110xxxx two,
    // 11110xxx three. A byte such as 10xxxxxx cannot start a character and gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // The negative case must be tested first, before extra takes part in the unsigned sum. The
    // second test catches text that ends in the middle of a character.
    if (extra < 0 || i + extra >= text.size())
      throw RequestError("'" + text + "' is not UTF-8 text");
    // The shift leaves just the payload bits of the lead byte, and each following byte adds six
    // more. For the bytes C3 A9, extra is 1, C3 & 1F is 3, and (3 << 6) | 29 gives E9, the code
    // point of é.
    uint32_t point = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next >> 6) != 2) throw RequestError("'" + text + "' is not UTF-8 text");
      point = (point << 6) | (next & 0x3F);
    }
    out += static_cast<wchar_t>(point);
    i += extra + 1;
  }
  return out;
}

// The reverse of wide, one code point per wchar_t. A null pointer gives an empty string, and
// reading stops at the first zero.
std::string narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) {
    uint32_t point = static_cast<uint32_t>(*text);
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x800) {
      out += static_cast<char>(0xC0 | (point >> 6));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      // Three bytes carry 4 + 6 + 6 bits: code point 20AC becomes E2 82 AC.
      out += static_cast<char>(0xE0 | (point >> 12));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (point >> 18));
      out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  return out;
}

// The digits count significant digits, not decimals. 64 characters hold the longest case used
// here, 17 digits with sign, point and exponent.
std::string realText(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

// One kind of element: its parse and print, and the phrase for help texts.
template <typename T>
struct Integer {
  using Type = T;
  // The cast cannot lose anything, because wholeNumber has already held the value to the limits of
  // T.
  static Type parse(const std::string& word) {
    return static_cast<Type>(
        wholeNumber(word, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  }
  static std::string print(Type value) { return std::to_string(static_cast<long long>(value)); }
  static std::string syntax() {
    return "a whole number from " +
           std::to_string(static_cast<long long>(std::numeric_limits<T>::min())) + " to " +
           std::to_string(static_cast<long long>(std::numeric_limits<T>::max()));
  }
};

struct Octet {
  using Type = CORBA::Octet;
  static Type parse(const std::string& word) {
    return static_cast<Type>(wholeNumber(word, 0, 255));
  }
  // to_string promotes the octet to int, so 65 prints as "65" and not as the letter A.
  static std::string print(Type value) { return std::to_string(value); }
  static std::string syntax() { return "a whole number from 0 to 255"; }
};

struct Boolean {
  using Type = CORBA::Boolean;
  static Type parse(const std::string& word) {
    if (word == "true" || word == "1") return 1;
    if (word == "false" || word == "0") return 0;
    throw RequestError("'" + word + "' is not true or false");
  }
  static std::string print(Type value) { return value ? "true" : "false"; }
  static std::string syntax() { return "true or false (1 or 0)"; }
};

// Digits is chosen so that the printed text reads back as the same value: 9 for a float, 17 for a
// double. The price is that a float 0.1 prints as 0.100000001.
template <typename T, int Digits>
struct Real {
  using Type = T;
  static Type parse(const std::string& word) { return static_cast<Type>(realNumber(word)); }
  static std::string print(Type value) { return realText(value, Digits); }
  static std::string syntax() { return "a number"; }
};

struct Char {
  using Type = CORBA::Char;
  static Type parse(const std::string& word) {
    // Counts bytes, so é in UTF-8, which takes two, is refused here; WChar accepts it.
    if (word.size() != 1) throw RequestError("'" + word + "' is not one character");
    return word[0];
  }
  static std::string print(Type value) { return std::string(1, value); }
  static std::string syntax() { return "one character"; }
};

struct WChar {
  using Type = CORBA::WChar;
  static Type parse(const std::string& word) {
    std::wstring text = wide(word);
    // Counted after decoding, so one character may be several bytes in the word.
    if (text.size() != 1) throw RequestError("'" + word + "' is not one character");
    return text[0];
  }
  static std::string print(Type value) {
    // narrow reads up to a zero, hence the second element. A zero value therefore prints as
    // nothing.
    wchar_t text[2] = {static_cast<wchar_t>(value), 0};
    return narrow(text);
  }
  static std::string syntax() { return "one character"; }
};

// ---------------------------------------------------------------------------------------
// Values

template <typename Struct>
std::function<Bytes(bool)> encoder(const Struct& value) {
  // The value is captured by copy because the encoder outlives the make call that built it. It can
  // be called again with another byte order.
  return [value](bool littleEndian) { return toCdr(value, littleEndian); };
}

template <typename Struct>
Struct decoded(const Bytes& bytes, bool littleEndian) {
  Struct value;
  fromCdr(bytes, littleEndian, value);
  return value;
}

// Refuses no words as well as several, so words[0] exists on return.
std::string oneWord(const std::vector<std::string>& words) {
  if (words.size() != 1) throw RequestError("takes one value, not " + std::to_string(words.size()));
  return words[0];
}

// Struct is the time-stamped CORBA type and Element says how its data member is read and written.
// The two must agree with the type code passed in, whose identifier becomes the key for lookups.
template <typename Struct, typename Element>
BasicType scalar(CORBA::TypeCode_ptr type) {
  BasicType entry;
  entry.id = type->id();
  entry.syntax = Element::syntax();
  entry.make = [](const std::vector<std::string>& words, const RTC::Time& tm) {
    Struct value;
    value.tm = tm;
    value.data = Element::parse(oneWord(words));
    return encoder(value);
  };
  entry.describe = [](const Bytes& bytes, bool littleEndian, DescribedValue& out) {
    out.lines.push_back(Element::print(decoded<Struct>(bytes, littleEndian).data));
  };
  return entry;
}

template <typename Struct, typename Element>
BasicType sequence(CORBA::TypeCode_ptr type) {
  BasicType entry;
  entry.id = type->id();
  entry.syntax = "any number of values, each " + Element::syntax();
  entry.make = [](const std::vector<std::string>& words, const RTC::Time& tm) {
    Struct value;
    value.tm = tm;
    // The length must be set before the elements are assigned, since indexing a CORBA sequence
    // does not grow it. No words at all give a valid empty sequence.
    value.data.length(static_cast<CORBA::ULong>(words.size()));
    for (size_t i = 0; i < words.size(); ++i)
      value.data[static_cast<CORBA::ULong>(i)] = Element::parse(words[i]);
    return encoder(value);
  };
  entry.describe = [](const Bytes& bytes, bool littleEndian, DescribedValue& out) {
    Struct value = decoded<Struct>(bytes, littleEndian);
    // The count comes first, so an empty sequence still gives a line: "values 0:". Three numbers
    // read as "values 3: 1 2 3".
    std::string line = "values " + std::to_string(value.data.length()) + ":";
    for (CORBA::ULong i = 0; i < value.data.length(); ++i)
      line += " " + Element::print(value.data[i]);
    out.lines.push_back(line);
  };
  return entry;
}

// Strings: the text itself; a sequence as its length and then one line per string.
BasicType stringType() {
  BasicType entry;
  entry.id = RTC::_tc_TimedString->id();
  entry.syntax = "the text";
  entry.make = [](const std::vector<std::string>& words, const RTC::Time& tm) {
    RTC::TimedString value;
    value.tm = tm;
    // Assigning a const char* makes the CORBA string member copy the text, so the temporary word
    // may go at the end of the statement.
    value.data = oneWord(words).c_str();
    return encoder(value);
  };
  entry.describe = [](const Bytes& bytes, bool littleEndian, DescribedValue& out) {
    // The decoded struct is a temporary that owns the characters. It lives until push_back has
    // copied them into the line.
    out.lines.push_back(
        static_cast<const char*>(decoded<RTC::TimedString>(bytes, littleEndian).data));
  };
  return entry;
}

BasicType stringSequenceType() {
  BasicType entry;
  entry.id = RTC::_tc_TimedStringSeq->id();
  entry.syntax = "any number of texts";
  entry.make = [](const std::vector<std::string>& words, const RTC::Time& tm) {
    RTC::TimedStringSeq value;
    value.tm = tm;
    value.data.length(static_cast<CORBA::ULong>(words.size()));
    for (size_t i = 0; i < words.size(); ++i)
      value.data[static_cast<CORBA::ULong>(i)] = words[i].c_str();
    return encoder(value);
  };
  entry.describe = [](const Bytes& bytes, bool littleEndian, DescribedValue& out) {
    auto value = decoded<RTC::TimedStringSeq>(bytes, littleEndian);
    // One line per string, unlike the single line of sequence, because a text may hold spaces and
    // could not be told from its neighbours.
    out.lines.push_back("strings " + std::to_string(value.data.length()));
    for (CORBA::ULong i = 0; i < value.data.length(); ++i)
      out.lines.push_back(static_cast<const char*>(value.data[i]));
  };
  return entry;
}

BasicType wideStringType() {
  BasicType entry;
  entry.id = RTC::_tc_TimedWString->id();
  entry.syntax = "the text (UTF-8)";
  entry.make = [](const std::vector<std::string>& words, const RTC::Time& tm) {
    RTC::TimedWString value;
    value.tm = tm;
    // The code points are copied into the member before the temporary wide string ends.
    value.data = wide(oneWord(words)).c_str();
    return encoder(value);
  };
  entry.describe = [](const Bytes& bytes, bool littleEndian, DescribedValue& out) {
    out.lines.push_back(narrow(decoded<RTC::TimedWString>(bytes, littleEndian).data));
  };
  return entry;
}

BasicType wideStringSequenceType() {
  BasicType entry;
  entry.id = RTC::_tc_TimedWStringSeq->id();
  entry.syntax = "any number of texts (UTF-8)";
  entry.make = [](const std::vector<std::string>& words, const RTC::Time& tm) {
    RTC::TimedWStringSeq value;
    value.tm = tm;
    value.data.length(static_cast<CORBA::ULong>(words.size()));
    for (size_t i = 0; i < words.size(); ++i)
      value.data[static_cast<CORBA::ULong>(i)] = wide(words[i]).c_str();
    return encoder(value);
  };
  entry.describe = [](const Bytes& bytes, bool littleEndian, DescribedValue& out) {
    auto value = decoded<RTC::TimedWStringSeq>(bytes, littleEndian);
    out.lines.push_back("strings " + std::to_string(value.data.length()));
    for (CORBA::ULong i = 0; i < value.data.length(); ++i)
      out.lines.push_back(narrow(value.data[i]));
  };
  return entry;
}

}  // namespace

const std::vector<BasicType>& basicTypes() {
  // Built on the first call and never changed afterwards, so pointers to its entries stay valid
  // for the rest of the run. findBasicType relies on this. A new type needs an entry here to be
  // found.
  static const std::vector<BasicType> table = {
      scalar<RTC::TimedShort, Integer<CORBA::Short>>(RTC::_tc_TimedShort),
      scalar<RTC::TimedLong, Integer<CORBA::Long>>(RTC::_tc_TimedLong),
      scalar<RTC::TimedUShort, Integer<CORBA::UShort>>(RTC::_tc_TimedUShort),
      scalar<RTC::TimedULong, Integer<CORBA::ULong>>(RTC::_tc_TimedULong),
      scalar<RTC::TimedFloat, Real<CORBA::Float, 9>>(RTC::_tc_TimedFloat),
      scalar<RTC::TimedDouble, Real<CORBA::Double, 17>>(RTC::_tc_TimedDouble),
      scalar<RTC::TimedChar, Char>(RTC::_tc_TimedChar),
      scalar<RTC::TimedWChar, WChar>(RTC::_tc_TimedWChar),
      scalar<RTC::TimedBoolean, Boolean>(RTC::_tc_TimedBoolean),
      scalar<RTC::TimedOctet, Octet>(RTC::_tc_TimedOctet),
      stringType(),
      wideStringType(),
      sequence<RTC::TimedShortSeq, Integer<CORBA::Short>>(RTC::_tc_TimedShortSeq),
      sequence<RTC::TimedLongSeq, Integer<CORBA::Long>>(RTC::_tc_TimedLongSeq),
      sequence<RTC::TimedUShortSeq, Integer<CORBA::UShort>>(RTC::_tc_TimedUShortSeq),
      sequence<RTC::TimedULongSeq, Integer<CORBA::ULong>>(RTC::_tc_TimedULongSeq),
      sequence<RTC::TimedFloatSeq, Real<CORBA::Float, 9>>(RTC::_tc_TimedFloatSeq),
      sequence<RTC::TimedDoubleSeq, Real<CORBA::Double, 17>>(RTC::_tc_TimedDoubleSeq),
      sequence<RTC::TimedCharSeq, Char>(RTC::_tc_TimedCharSeq),
      sequence<RTC::TimedWCharSeq, WChar>(RTC::_tc_TimedWCharSeq),
      sequence<RTC::TimedBooleanSeq, Boolean>(RTC::_tc_TimedBooleanSeq),
      sequence<RTC::TimedOctetSeq, Octet>(RTC::_tc_TimedOctetSeq),
      stringSequenceType(),
      wideStringSequenceType(),
  };
  return table;
}

const BasicType* findBasicType(const std::string& dataType) {
  // Goes through the table in order and returns the first entry that sameDataType accepts for
  // either form of the name.
  for (const auto& entry : basicTypes())
    if (sameDataType(entry.id, dataType)) return &entry;
  return nullptr;
}

}  // namespace rtcontrol
