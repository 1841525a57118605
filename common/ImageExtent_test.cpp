/*
 * Builds the leading bytes of image files by hand and checks the sizes read from them and the
 * refusals that follow. The byte-order helpers take a number apart, the reverse of what the
 * parsers do, and the builders for each kind are made from them. One test reads through a string
 * stream, the other through a temporary file, because imageFileRefusal takes a path.
 */
#include "ImageExtent.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace common {
namespace {

std::string bigEndian(uint64_t value, int count) {
  std::string bytes;
  for (int i = count - 1; i >= 0; --i) bytes += char(value >> (8 * i) & 0xff);
  return bytes;
}

std::string littleEndian(uint64_t value, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += char(value >> (8 * i) & 0xff);
  return bytes;
}

// The first bytes of a file of each kind, stating width x height; nothing of the pixels.
std::string png(uint64_t w, uint64_t h) {
  // The length is given where a literal holds zero bytes, as the text would otherwise end at the
  // first one.
  return std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian(13, 4) + "IHDR" + bigEndian(w, 4) +
         bigEndian(h, 4) + std::string("\x08\x02\0\0\0", 5);
}
// Each length counts its own two bytes: 16 with 14 fillers, 4 with "qq". The reader must skip both
// segments exactly to land on the frame marker, which is 0xc2 here, so a kind other than 0xc0 is
// covered too.
std::string jpeg(uint64_t w, uint64_t h) {
  // An APP0 segment, a quantization table, then the start of frame.
  return std::string("\xff\xd8\xff\xe0", 4) + bigEndian(16, 2) + std::string(14, 'j') +
         std::string("\xff\xdb", 2) + bigEndian(4, 2) + "qq" + std::string("\xff\xc2", 2) +
         bigEndian(11, 2) + "\x08" + bigEndian(h, 2) + bigEndian(w, 2) +
         std::string("\x01\x01\x11\0", 4);
}
std::string bmp(uint64_t w, int64_t h) {
  // The header size 40 lands at offset 14. A height of -200 keeps its low four bytes, 38 ff ff ff,
  // the form of a top-down image.
  return "BM" + std::string(12, '\0') + littleEndian(40, 4) + littleEndian(w, 4) +
         littleEndian(uint64_t(h), 4);
}
std::string tiff(uint64_t w, uint64_t h, bool little) {
  auto number = [little](uint64_t v, int count) {
    return little ? littleEndian(v, count) : bigEndian(v, count);
  };
  // The width is a 32-bit entry (type 4) and the height a 16-bit one (type 3) with two bytes of
  // padding, so both ways of reading a value are used.
  std::string entries = number(256, 2) + number(4, 2) + number(1, 4) + number(w, 4) +
                        number(257, 2) + number(3, 2) + number(1, 4) + number(h, 2) + number(0, 2);
  return (little ? std::string("II*\0", 4) : std::string("MM\0*", 4)) + number(8, 4) +
         number(2, 2) + entries;
}

std::optional<ImageExtent> extentOf(const std::string& bytes) {
  std::istringstream in(bytes);
  return readImageExtent(in);
}

TEST(ImageExtentTest, EveryKnownKindStatesItsSize) {
  // The "xxxx" of the OS/2 case brings it to 26 bytes, which the BMP parser reads in one go before
  // it looks at the header size.
  const struct {
    const char* kind;
    std::string bytes;
    uint64_t width, height;
  } cases[] = {
      {"PNG", png(640, 480), 640, 480},
      {"PNG of a bomb's size", png(100000, 100000), 100000, 100000},
      {"JPEG after other segments", jpeg(1920, 1080), 1920, 1080},
      {"BMP", bmp(300, 200), 300, 200},
      {"BMP top down", bmp(300, -200), 300, 200},
      {"BMP of OS/2",
       "BM" + std::string(12, '\0') + littleEndian(12, 4) + littleEndian(77, 2) +
           littleEndian(55, 2) + "xxxx",
       77, 55},
      {"TIFF little endian", tiff(1234, 567, true), 1234, 567},
      {"TIFF big endian", tiff(1234, 567, false), 1234, 567},
      {"PNM with a comment", "P6\n# made by hand\n 320\t240\n255\n", 320, 240},
  };
  for (const auto& c : cases) {
    std::optional<ImageExtent> extent = extentOf(c.bytes);
    ASSERT_TRUE(extent) << c.kind;
    EXPECT_EQ(extent->width, c.width) << c.kind;
    EXPECT_EQ(extent->height, c.height) << c.kind;
  }
  // In turn: no bytes, an unknown kind, a PNG cut before its height, a JPEG segment of length 0, a
  // PNM without digits and a TIFF of width 0.
  for (const std::string& unknown :
       {std::string(), std::string("GIF89a........"), png(1, 1).substr(0, 20),
        std::string("\xff\xd8\xff\xe0\0\0", 6), std::string("P6\nwide tall\n"), tiff(0, 5, true)})
    EXPECT_FALSE(extentOf(unknown)) << unknown.size() << " bytes";
}

// A file stating one pixel more than the bound is refused with its size; one at the bound
// is not.
TEST(ImageExtentTest, FilesBeyondTheBoundAreRefusedByName) {
  // The process number keeps test runs at the same time from sharing a file.
  std::string path = ::testing::TempDir() + "/image_extent_" + std::to_string(::getpid()) + ".png";
  auto refusalOf = [&](const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before it is opened for reading.
    std::ofstream(path, std::ios::binary) << bytes;
    return imageFileRefusal(path);
  };
  ASSERT_EQ(kMaxImagePixels, uint64_t(8192) * 4096);
  EXPECT_EQ(refusalOf(png(8192, 4096)), "");
  EXPECT_EQ(
      refusalOf(png(8193, 4096)),
      "image '" + path + "' of 8193 x 4096 pixels is more than the 33554432 an image may have");
  // The largest sides a PNG can state; their product, 2^64 - 2^33 + 1, still fits into 64 bits.
  EXPECT_NE(refusalOf(png(4294967295u, 4294967295u)), "");
  EXPECT_NE(refusalOf("GIF89a").find("is not a PNG, JPEG, BMP, TIFF or PNM file"),
            std::string::npos);
  ::unlink(path.c_str());
  // The file has just been removed, so opening it fails.
  EXPECT_EQ(imageFileRefusal(path), "cannot read image '" + path + "'");
}

}  // namespace
}  // namespace common
