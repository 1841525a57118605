// Values of data ports as they travel: plain CDR from offset 0, in the byte order the
// connection agreed. Encodes what inject sends and turns what print receives into lines.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>
#include <opencv2/core.hpp>

namespace rtcontrol {

using Bytes = std::vector<uint8_t>;

// Marshals a value of any IDL-generated type.
template <typename T>
Bytes toCdr(const T& value, bool littleEndian) {
  cdrMemoryStream stream;
  stream.setByteSwapFlag(littleEndian);
  value >>= stream;
  const auto* begin = static_cast<const uint8_t*>(stream.bufPtr());
  return Bytes(begin, begin + stream.bufSize());
}

// Unmarshals a value; throws CORBA::MARSHAL when the bytes do not hold one.
template <typename T>
void fromCdr(const Bytes& bytes, bool littleEndian, T& value) {
  // Alignment is counted from the start of the buffer, so read from 8-aligned storage.
  std::vector<uint64_t> aligned((bytes.size() + 7) / 8 + 1);
  if (!bytes.empty()) std::memcpy(aligned.data(), bytes.data(), bytes.size());
  cdrMemoryStream stream(aligned.data(), bytes.size());
  stream.setByteSwapFlag(littleEndian);
  value <<= stream;
}

// True for the first token of dataport.serializer.cdr.endian other than "big".
bool isLittleEndian(const std::string& endianProperty);

// Repository identifiers of the data types rtctl knows.
std::string timedStringType();
std::string timedStringSeqType();
std::string timedShortType();
std::string cameraImageType();
std::string multiCameraImagesType();

// Whether two dataport.data_type values name the same type. Components of older
// middleware releases give the bare type name ("TimedString") where newer ones give the
// repository identifier ("IDL:RTC/TimedString:1.0").
bool sameDataType(const std::string& a, const std::string& b);

// A received value as readable lines, and the images it holds (for --save; images whose
// pixels are not width x height x 3 bytes are left out).
struct DescribedValue {
  std::vector<std::string> lines;
  std::vector<cv::Mat> images;
};
DescribedValue describeValue(const std::string& dataType, const Bytes& bytes, bool littleEndian);

// "01000000 02000000 ..." in groups of four bytes.
std::string hexDump(const Bytes& bytes);

// CRC-32 (the one of zip and PNG) of a byte range.
uint32_t crc32(const uint8_t* data, size_t size);

// File name of image `index` of the value that arrived as number `arrival` (from 1), so
// that names sort by arrival, then index: 0001_0.png.
std::string savedImageName(int arrival, int index);

}  // namespace rtcontrol
