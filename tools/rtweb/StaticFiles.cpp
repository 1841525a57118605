/*
 * Answers a request for a file with its bytes, compressed where type and client allow, or with 304
 * or 404. serve() asks current() for the entry, which is read again when the file's stamp on disk
 * differs from the kept one, then picks an encoding and lets encoded() make it on demand. mutex_
 * guards the map of entries and the count of compressions; an entry's encodingMutex guards its
 * encodings. Entries and bodies are held by shared pointers, so a reply in progress outlives the
 * replacement of its entry.
 */
#include "StaticFiles.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include <brotli/encode.h>
#include <zlib.h>

namespace rtweb {

namespace {

// Kept in memory up to this size; larger files (big result meshes) are read for each
// request and sent as they are.
const size_t kMostKeptBytes = 64u << 20;
// Brotli's quality 11 takes seconds for the largest script; 9 is close in size and takes
// a fraction of that. Either is paid once per file.
const int kBrotliQuality = 9;

// Tells one version of a file from another without reading it. The inode catches a file replaced
// by another of equal size and time.
struct FileStamp {
  off_t size = -1;
  int64_t modifiedNs = 0;
  ino_t inode = 0;
  bool operator==(const FileStamp& other) const {
    return size == other.size && modifiedNs == other.modifiedNs && inode == other.inode;
  }
};

// False for a missing path and for anything but a regular file, such as a folder; serve() turns
// that into 404.
bool stampOf(const std::string& path, FileStamp& stamp) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  stamp.size = info.st_size;
  stamp.modifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  stamp.inode = info.st_ino;
  return true;
}

bool readFile(const std::string& path, std::string& contents) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream buffer;
  buffer << file.rdbuf();
  contents = buffer.str();
  // An empty file succeeds with empty contents: inserting nothing sets the fail state of buffer,
  // not of file.
  return !file.bad();
}

// FNV-1a over the contents: the entity tag changes with any change of the bytes.
std::string contentTag(const std::string& contents) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : contents) hash = (hash ^ c) * 1099511628211ull;
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// An empty result means failure, which encoded() treats like a result that is not smaller. size
// goes in as the room available and comes back as the bytes written.
std::string brotli(const std::string& input) {
  std::string output(BrotliEncoderMaxCompressedSize(input.size()), '\0');
  size_t size = output.size();
  if (!BrotliEncoderCompress(kBrotliQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                             input.size(), reinterpret_cast<const uint8_t*>(input.data()), &size,
                             reinterpret_cast<uint8_t*>(&output[0])))
    return "";
  output.resize(size);
  return output;
}

std::string gzip(const std::string& input) {
  z_stream stream{};
  // 15 window bits, +16 for the gzip wrapper.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return "";
  // The bound is asked after deflateInit2 so that it counts the gzip wrapper. With that much room
  // a single deflate call can finish the stream.
  std::string output(deflateBound(&stream, input.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  // The length fits uInt because serve() asks for compression only when the stamped size is at
  // most kMostKeptBytes, 64 MiB.
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(&output[0]);
  stream.avail_out = static_cast<uInt>(output.size());
  int result = deflate(&stream, Z_FINISH);
  output.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? output : "";
}

std::string lower(std::string text) {
  // The cast to unsigned char is needed: tolower is undefined for negative values other than EOF.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Blank items are dropped: "br, ,gzip" gives "br" and "gzip".
std::vector<std::string> splitList(const std::string& header) {
  std::vector<std::string> items;
  std::stringstream stream(header);
  std::string item;
  while (std::getline(stream, item, ','))
    if (!trim(item).empty()) items.push_back(trim(item));
  return items;
}

}  // namespace

// One version of one file. Stamp, tag and contents are set before the entry is shared and then
// stay as they are; only encodings grows, under encodingMutex.
struct StaticFiles::Entry {
  FileStamp stamp;
  std::string tag;  // of the contents
  std::shared_ptr<const std::string> contents;
  std::mutex encodingMutex;  // one compression of a file at a time: each is made once
  std::map<std::string, std::shared_ptr<const std::string>> encodings;  // empty: not smaller
};

// Takes the coding with the higher weight, brotli on a tie. "gzip, br;q=0.5" gives gzip (1 against
// 0.5), and "br;q=0, *" also gives gzip, since the explicit 0 is not replaced by the weight of
// "*".
std::string chooseEncoding(const std::string& acceptEncoding) {
  // -1 stands for a coding the header does not name, as distinct from 0, which refuses it.
  double brotliWeight = -1, gzipWeight = -1, anyWeight = -1;
  for (const std::string& item : splitList(lower(acceptEncoding))) {
    std::string coding = trim(item.substr(0, item.find(';')));
    double weight = 1;
    size_t q = item.find("q=");
    if (item.find(';') != std::string::npos && q != std::string::npos)
      weight = std::atof(item.c_str() + q + 2);
    if (coding == "br") brotliWeight = weight;
    if (coding == "gzip" || coding == "x-gzip") gzipWeight = weight;
    if (coding == "*") anyWeight = weight;
  }
  if (brotliWeight < 0) brotliWeight = anyWeight;
  if (gzipWeight < 0) gzipWeight = anyWeight;
  if (brotliWeight > 0 && brotliWeight >= gzipWeight) return "br";
  if (gzipWeight > 0) return "gzip";
  return "";
}

bool isCompressible(const std::string& contentType) {
  // Parameters are cut off first: "Text/HTML; charset=utf-8" is compared as "text/html".
  std::string type = lower(trim(contentType.substr(0, contentType.find(';'))));
  return type.compare(0, 5, "text/") == 0 || type == "application/json" ||
         type == "application/xml" || type == "image/svg+xml" || type == "model/vrml" ||
         type == "application/javascript";
}

// The W/ prefix is dropped on both sides, so W/"x" matches "x".
bool etagMatches(const std::string& ifNoneMatch, const std::string& etag) {
  auto weakless = [](const std::string& tag) {
    return tag.compare(0, 2, "W/") == 0 ? tag.substr(2) : tag;
  };
  for (const std::string& item : splitList(ifNoneMatch))
    if (item == "*" || weakless(item) == weakless(etag)) return true;
  return false;
}

std::shared_ptr<StaticFiles::Entry> StaticFiles::current(const std::string& path) {
  // The stamp is taken before the contents are read. If the file changes in between, the entry
  // carries the old stamp, so the next request sees a difference and reads again.
  FileStamp stamp;
  if (!stampOf(path, stamp)) return nullptr;
  {
    // The lock is released before the file is read, so a slow read does not hold up requests for
    // other files.
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(path);
    if (found != entries_.end() && found->second->stamp == stamp) return found->second;
  }
  auto entry = std::make_shared<Entry>();
  entry->stamp = stamp;
  std::string contents;
  if (!readFile(path, contents)) return nullptr;
  entry->tag = contentTag(contents);
  entry->contents = std::make_shared<const std::string>(std::move(contents));
  if (size_t(stamp.size) <= kMostKeptBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& kept = entries_[path];
    // Another request may have read the same version meanwhile: keep one.
    if (kept && kept->stamp == stamp) return kept;
    kept = entry;
  }
  // A file above the limit gets here without being kept, so it is read and tagged anew for each
  // request; its tag still allows a 304.
  return entry;
}

// Returns null when the packed form is not smaller. Locks are taken in the order encodingMutex,
// then mutex_; taking encodingMutex while holding mutex_ could deadlock.
std::shared_ptr<const std::string> StaticFiles::encoded(Entry& entry,
                                                        const std::string& encoding) {
  std::lock_guard<std::mutex> lock(entry.encodingMutex);
  auto found = entry.encodings.find(encoding);
  if (found != entry.encodings.end()) return found->second;
  std::string packed = encoding == "br" ? brotli(*entry.contents) : gzip(*entry.contents);
  {
    std::lock_guard<std::mutex> count(mutex_);
    ++compressions_;
  }
  std::shared_ptr<const std::string> kept;
  if (!packed.empty() && packed.size() < entry.contents->size())
    kept = std::make_shared<const std::string>(std::move(packed));
  // A null is stored too, so an encoding that did not pay is not tried again for this version.
  entry.encodings[encoding] = kept;
  return kept;
}

StaticReply StaticFiles::serve(const std::string& path, const std::string& contentType,
                               const std::string& acceptEncoding,
                               const std::string& ifNoneMatch) {
  StaticReply reply;
  std::shared_ptr<Entry> entry = current(path);
  if (!entry) {
    reply.status = 404;
    return reply;
  }
  std::string encoding = isCompressible(contentType) && size_t(entry->stamp.size) <= kMostKeptBytes
                             ? chooseEncoding(acceptEncoding)
                             : "";
  std::shared_ptr<const std::string> body = encoding.empty() ? nullptr : encoded(*entry, encoding);
  // Without a usable encoding the plain contents go out, and the name is cleared so that header
  // and tag describe what is really sent.
  if (!body) {
    encoding.clear();
    body = entry->contents;
  }
  reply.encoding = encoding;
  // The encoding is part of the tag: the same file has "<hash>", "<hash>-br" and "<hash>-gzip", so
  // a copy in one encoding does not pass for another.
  reply.etag = "\"" + entry->tag + (encoding.empty() ? "" : "-" + encoding) + "\"";
  if (!ifNoneMatch.empty() && etagMatches(ifNoneMatch, reply.etag)) {
    reply.status = 304;
    return reply;
  }
  reply.body = body;
  return reply;
}

// Works by serving the file to itself and dropping the replies. Each name, used as an
// Accept-Encoding header, selects just that encoding, and the results stay in the entry.
void StaticFiles::prepare(const std::string& path, const std::string& contentType) {
  if (!isCompressible(contentType)) return;
  for (const char* encoding : {"br", "gzip"}) serve(path, contentType, encoding, "");
}

uint64_t StaticFiles::compressions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return compressions_;
}

}  // namespace rtweb
