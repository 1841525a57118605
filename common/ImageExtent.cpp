/*
 * Finds an image's stated size by recognising the kind from its first bytes and letting one parser
 * per kind read just the header fields it needs. readImageExtent rewinds before it hands over, so
 * each parser starts at offset 0 and steps over the magic bytes itself. The parsers report what
 * the header says; comparing it with kMaxImagePixels is left to imageFileRefusal.
 */
#include "ImageExtent.h"

#include <cctype>
#include <cstring>
#include <fstream>

namespace common {

// 2^25 = 33554432 pixels, for example 8192 x 4096.
const uint64_t kMaxImagePixels = uint64_t(1) << 25;

namespace {

bool readBytes(std::istream& in, unsigned char* bytes, size_t count) {
  in.read(reinterpret_cast<char*>(bytes), std::streamsize(count));
  return size_t(in.gcount()) == count;
}

uint64_t bigEndian(const unsigned char* bytes, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

uint64_t littleEndian(const unsigned char* bytes, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// IHDR, the first chunk, holds the width and height.
std::optional<ImageExtent> pngExtent(std::istream& in) {
  unsigned char header[24];
  // The 24 bytes are the 8-byte signature, the chunk's length (4), its type at offset 12, the
  // width at 16 and the height at 20.
  if (!readBytes(in, header, 24) || std::memcmp(header + 12, "IHDR", 4) != 0) return std::nullopt;
  return ImageExtent{bigEndian(header + 16, 4), bigEndian(header + 20, 4)};
}

// The segments up to the first start of frame (SOF0..SOF15 but for DHT, JPG and DAC).
std::optional<ImageExtent> jpegExtent(std::istream& in) {
  // Steps over the two-byte start marker; from there each segment begins with 0xff, its kind and a
  // two-byte length.
  in.seekg(2);
  unsigned char marker[4];
  while (readBytes(in, marker, 4) && marker[0] == 0xff) {
    unsigned kind = marker[1];
    uint64_t length = bigEndian(marker + 2, 2);
    if (kind >= 0xc0 && kind <= 0xcf && kind != 0xc4 && kind != 0xc8 && kind != 0xcc) {
      unsigned char frame[5];
      if (!readBytes(in, frame, 5)) return std::nullopt;
      // The frame holds the sample precision in byte 0, then the height, then the width, so the
      // width is read from the later offset.
      return ImageExtent{bigEndian(frame + 3, 2), bigEndian(frame + 1, 2)};
    }
    // The length counts its own two bytes, so a segment of length 16 has 14 left to skip. Anything
    // below 2 would move the stream backwards.
    if (length < 2) return std::nullopt;
    in.seekg(std::streamoff(length - 2), std::ios::cur);
  }
  return std::nullopt;
}

// The core header of OS/2 has 16-bit sizes; the others 32-bit ones, the height negative for
// rows top down.
std::optional<ImageExtent> bmpExtent(std::istream& in) {
  unsigned char header[26];
  if (!readBytes(in, header, 26)) return std::nullopt;
  // The header's own size stands at offset 14, and 12 marks the short core header. The 26 bytes
  // read cover the size fields of both layouts.
  if (littleEndian(header + 14, 4) == 12)
    return ImageExtent{littleEndian(header + 18, 2), littleEndian(header + 20, 2)};
  // The cast to 32 signed bits brings back the sign: 0xFFFFFF38 is -200, a height of 200. Negating
  // in 64 bits matters for -2^31, whose positive value an int32_t cannot hold.
  auto height = int32_t(uint32_t(littleEndian(header + 22, 4)));
  return ImageExtent{littleEndian(header + 18, 4),
                     uint64_t(height < 0 ? -int64_t(height) : height)};
}

// ImageWidth (256) and ImageLength (257) of the first directory.
std::optional<ImageExtent> tiffExtent(std::istream& in, bool little) {
  auto number = [little](const unsigned char* bytes, int count) {
    return little ? littleEndian(bytes, count) : bigEndian(bytes, count);
  };
  unsigned char header[8], count[2], entry[12];
  if (!readBytes(in, header, 8)) return std::nullopt;
  // Bytes 4 to 7 give the position of the first directory: a two-byte count, then entries of 12
  // bytes each.
  in.seekg(std::streamoff(number(header + 4, 4)));
  if (!readBytes(in, count, 2)) return std::nullopt;
  ImageExtent extent;
  for (uint64_t i = number(count, 2); i > 0 && readBytes(in, entry, 12); --i) {
    uint64_t tag = number(entry, 2), type = number(entry + 2, 2);
    // Type 3 is a 16-bit value kept in the first two bytes of the four-byte field. Reading all
    // four in a big-endian file would turn 567 into 567 * 65536.
    uint64_t value = type == 3 ? number(entry + 8, 2) : number(entry + 8, 4);
    if (tag == 256) extent.width = value;
    if (tag == 257) extent.height = value;
  }
  // Zero stands for a tag that was not found, so a stated size of zero is refused as well.
  if (extent.width == 0 || extent.height == 0) return std::nullopt;
  return extent;
}

// "P1".."P6", then the width and height as decimal numbers among blanks and # comments.
std::optional<ImageExtent> pnmExtent(std::istream& in) {
  in.seekg(2);
  uint64_t numbers[2] = {0, 0};
  for (uint64_t& number : numbers) {
    int c = in.get();
    while (c == '#' || std::isspace(c)) {
      // A comment runs to its line end; the get after it fetches the first character of the next
      // line, which may open another comment.
      if (c == '#')
        while (c != '\n' && c != EOF) c = in.get();
      c = in.get();
    }
    if (!std::isdigit(c)) return std::nullopt;
    for (int digits = 0; std::isdigit(c) && digits < 12; ++digits, c = in.get())
      number = number * 10 + uint64_t(c - '0');
  }
  return ImageExtent{numbers[0], numbers[1]};
}

}  // namespace

std::optional<ImageExtent> readImageExtent(std::istream& in) {
  unsigned char magic[8] = {};
  in.read(reinterpret_cast<char*>(magic), 8);
  size_t got = size_t(in.gcount());
  // A file shorter than 8 bytes leaves the stream in a failed state, in which seekg would do
  // nothing.
  in.clear();
  in.seekg(0);
  // Each test asks for as many bytes as it compares, so the zeros that fill up a short read cannot
  // take part in a match.
  if (got == 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) return pngExtent(in);
  if (got >= 3 && magic[0] == 0xff && magic[1] == 0xd8 && magic[2] == 0xff) return jpegExtent(in);
  if (got >= 2 && magic[0] == 'B' && magic[1] == 'M') return bmpExtent(in);
  if (got >= 4 && std::memcmp(magic, "II*\0", 4) == 0) return tiffExtent(in, true);
  if (got >= 4 && std::memcmp(magic, "MM\0*", 4) == 0) return tiffExtent(in, false);
  if (got >= 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6') return pnmExtent(in);
  return std::nullopt;
}

std::string imageFileRefusal(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "cannot read image '" + path + "'";
  std::optional<ImageExtent> extent = readImageExtent(file);
  if (!extent)
    return "image '" + path + "' is not a PNG, JPEG, BMP, TIFF or PNM file whose size it states";
  // Each side is at most 2^32, so the product does not overflow.
  if (extent->width * extent->height > kMaxImagePixels)
    return "image '" + path + "' of " + std::to_string(extent->width) + " x " +
           std::to_string(extent->height) + " pixels is more than the " +
           std::to_string(kMaxImagePixels) + " an image may have";
  return "";
}

}  // namespace common
