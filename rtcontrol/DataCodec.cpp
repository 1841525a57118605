/*
 * Turns marshalled port values into readable lines and images, and holds the helpers for type
 * names, byte order and checksums that go with them. describeValue chooses a describer, from the
 * basic types first and then from the table here, and the describer decodes the bytes and appends
 * to a DescribedValue. Bytes that cannot be unmarshalled end as a line of text, not as an
 * exception. The two tables kept between calls are built on first use and then only read.
 */
#include "DataCodec.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>

#include "BasicDataType.hh"
#include "BasicTypes.h"
#include "RtsProfile.h"
#include "InterfaceDataTypes.hh"
#include "Rlt2dcdpIF.hh"
#include "Rlt3DShapeIF.hh"
#include "RltObjectIF.hh"
#include "RltSubpixelIF.hh"
#include "RltTrajectData.hh"
#include "common/CameraImages.h"
#include "common/Console.h"

namespace rtcontrol {

namespace {

std::string describeImage(const RTC::CameraImage& image, std::vector<cv::Mat>& images) {
  // The cast makes the whole product a size_t; 65535 x 65535 would already exceed a 32-bit int.
  size_t expected = size_t(image.width) * image.height * 3;
  size_t length = image.pixels.length();
  std::string text = common::format("%ux%u bpp %u format \"%s\" crc32 %08x", unsigned(image.width),
                                    unsigned(image.height), unsigned(image.bpp),
                                    static_cast<const char*>(image.format),
                                    crc32(image.pixels.get_buffer(), length));
  // Only an image with exactly the expected bytes is collected. A 2x2 image with 5 bytes gets the
  // note "5 bytes ... = 12" instead, and an image with no pixels and a zero size gets neither.
  if (length != expected)
    text += common::format(" pixels %zu bytes (width x height x 3 = %zu)", length, expected);
  else if (length > 0)
    images.push_back(ImgKit::ImageFromCamera(image));
  return text;
}

// A failure of fromCdr passes through here and through the describer up to describeValue, which
// catches it.
template <typename T>
T decoded(const Bytes& bytes, bool littleEndian) {
  T value;
  fromCdr(bytes, littleEndian, value);
  return value;
}

using Describer = std::function<void(const Bytes&, bool, DescribedValue&)>;

// Keys are full repository identifiers. As a local static the table is built at the first call, so
// it does not depend on the generated type codes being initialised before this source file.
const std::map<std::string, Describer>& describers() {
  static const std::map<std::string, Describer> table = {
      {cameraImageType(),
       [](const Bytes& b, bool le, DescribedValue& out) {
         out.lines.push_back("image " +
                             describeImage(decoded<RTC::CameraImage>(b, le), out.images));
       }},
      {multiCameraImagesType(),
       [](const Bytes& b, bool le, DescribedValue& out) {
         auto value = decoded<RTC::MultiCameraImages>(b, le);
         std::string line = "images " + std::to_string(value.images.length());
         // Every image gets its text, but out.images takes only the complete ones, so a position
         // there can be lower than the position in the set.
         for (CORBA::ULong i = 0; i < value.images.length(); ++i)
           line += (i == 0 ? ": " : ", ") + describeImage(value.images[i], out.images);
         out.lines.push_back(line);
       }},
      {Rlt2dcdpIF::_tc_Result2dcdp->id(),
       [](const Bytes& b, bool le, DescribedValue& out) {
         auto r = decoded<Rlt2dcdpIF::Result2dcdp>(b, le);
         // Stated lengths and the real sequence lengths are printed side by side, so a
         // disagreement between them shows.
         out.lines.push_back(common::format(
             "Result2dcdp rtc_id %u ref_len %u ref_w %u inp_len %u inp_w %u pickbuf %u pickup %u",
             unsigned(r.rtc_id), unsigned(r.ref_len), unsigned(r.ref_w), unsigned(r.inp_len),
             unsigned(r.inp_w), unsigned(r.pickbuf.length()), unsigned(r.pickup.length())));
       }},
      {RltSubpixelIF::_tc_ResultSubpixel->id(),
       [](const Bytes& b, bool le, DescribedValue& out) {
         auto r = decoded<RltSubpixelIF::ResultSubpixel>(b, le);
         out.lines.push_back(common::format(
             "ResultSubpixel rtc_id %u ref_len %u ref_w %u points %u", unsigned(r.rtc_id),
             unsigned(r.ref_len), unsigned(r.ref_w), unsigned(r.points.length())));
       }},
      {RltObjectIF::_tc_ResultObject->id(),
       [](const Bytes& b, bool le, DescribedValue& out) {
         auto r = decoded<RltObjectIF::ResultObject>(b, le);
         out.lines.push_back(common::format(
             "ResultObject vertex_idx_len %d vertex_num_len %d p_vertex %u uv_idx_len %d "
             "uv_num_len %d p_uv %u face_idx_len %d face_num_len %d p_face %u face_size %g "
             "depth_max %g depth_min %g",
             int(r.vertex_idx_len), int(r.vertex_num_len), unsigned(r.p_vertex.length()),
             int(r.uv_idx_len), int(r.uv_num_len), unsigned(r.p_uv.length()), int(r.face_idx_len),
             int(r.face_num_len), unsigned(r.p_face.length()), double(r.face_size),
             double(r.depth_max), double(r.depth_min)));
       }},
      {RltTrajectData::_tc_ResultTrajectData->id(),
       [](const Bytes& b, bool le, DescribedValue& out) {
         auto r = decoded<RltTrajectData::ResultTrajectData>(b, le);
         // data is an array of three sequences with lengths of their own, each printed after the
         // single data_len.
         out.lines.push_back(common::format("ResultTrajectData data_len %u data %u %u %u",
                                            unsigned(r.data_len), unsigned(r.data[0].length()),
                                            unsigned(r.data[1].length()),
                                            unsigned(r.data[2].length())));
       }},
      {Rlt3DShapeIF::_tc_Result3DShape->id(),
       [](const Bytes& b, bool le, DescribedValue& out) {
         auto r = decoded<Rlt3DShapeIF::Result3DShape>(b, le);
         out.lines.push_back(common::format("Result3DShape rows %d cols %d p_obj %u", int(r.rows),
                                            int(r.cols), unsigned(r.p_obj.length())));
       }},
  };
  return table;
}

// A type shorter than four characters simply compares unequal.
bool isRepositoryId(const std::string& type) { return type.compare(0, 4, "IDL:") == 0; }

}  // namespace

// Two full identifiers must match exactly, so IDL:RTC/TimedString:1.0 and
// IDL:Other/TimedString:1.0 differ. As soon as one side is a bare name, only the local names
// count. The relation is therefore not transitive: the bare TimedString matches both of those
// identifiers.
bool sameDataType(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (isRepositoryId(a) && isRepositoryId(b)) return false;
  return rtsprofile::localTypeName(a) == rtsprofile::localTypeName(b);
}

bool isLittleEndian(const std::string& endianProperty) {
  // Without a comma find gives npos, and substr then takes the whole text.
  std::string first = endianProperty.substr(0, endianProperty.find(','));
  size_t begin = first.find_first_not_of(" \t");
  size_t end = first.find_last_not_of(" \t");
  // Blank text has no first character to start from, and substr at npos would throw; it becomes
  // "", which counts as little-endian.
  first = begin == std::string::npos ? "" : first.substr(begin, end - begin + 1);
  return first != "big";
}

std::string timedStringType() { return RTC::_tc_TimedString->id(); }
std::string timedStringSeqType() { return RTC::_tc_TimedStringSeq->id(); }
std::string timedShortType() { return RTC::_tc_TimedShort->id(); }
std::string cameraImageType() { return RTC::_tc_CameraImage->id(); }
std::string multiCameraImagesType() { return RTC::_tc_MultiCameraImages->id(); }

DescribedValue describeValue(const std::string& dataType, const Bytes& bytes, bool littleEndian) {
  DescribedValue value;
  Describer describer;
  if (const BasicType* basic = findBasicType(dataType)) describer = basic->describe;
  // The exact lookup goes first; the scan with sameDataType is there for bare names such as
  // "CameraImage", which are not keys of the table.
  auto it = describers().find(dataType);
  if (it == describers().end())
    it = std::find_if(describers().begin(), describers().end(),
                      [&](const auto& entry) { return sameDataType(entry.first, dataType); });
  // A describer from the basic types takes precedence over the table.
  if (!describer && it != describers().end()) describer = it->second;
  if (!describer) {
    value.lines.push_back(dataType + " value of " + std::to_string(bytes.size()) + " bytes");
    return value;
  }
  try {
    describer(bytes, littleEndian, value);
  } catch (const CORBA::SystemException&) {
    // Starting again from an empty value drops whatever the describer had added before it failed,
    // so the error line stands alone.
    value = DescribedValue();
    value.lines.push_back(dataType + ": cannot decode a value of " + std::to_string(bytes.size()) +
                          " bytes");
  }
  return value;
}

std::string hexDump(const Bytes& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The space goes before bytes 4, 8 and so on, so none trails: six bytes give "01000000 0200".
    if (i > 0 && i % 4 == 0) text += ' ';
    text += common::format("%02x", bytes[i]);
  }
  return text;
}

uint32_t crc32(const uint8_t* data, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      // Eight steps carry one byte value through the bit-reflected polynomial, lowest bit first;
      // the table then lets the loop below take a byte at a time.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  // The low byte of the running value, mixed with the data byte, selects the entry. With size 0
  // nothing is read and the result is 0.
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string savedImageName(int arrival, int index) {
  // Padding to four digits keeps text order equal to arrival order up to 9999: 0009_2.png comes
  // before 0010_0.png.
  return common::format("%04d_%d.png", arrival, index);
}

}  // namespace rtcontrol
