// The files the web application hands out, read once and compressed once per encoding
// (brotli, gzip), kept until the file changes, each with an entity tag that a browser sends
// back to learn that its copy is still current. Which file may be served is the FileGate's
// business; this class gets resolved paths.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace rtweb {

struct StaticReply {
  int status = 200;      // 200; 304 when the client's copy is current; 404 when unreadable
  std::string etag;      // of the representation sent (each encoding has its own)
  std::string encoding;  // "br", "gzip", or empty for the file as it is
  std::shared_ptr<const std::string> body;  // the bytes to send (none for 304 and 404)
};

class StaticFiles {
 public:
  // The file at `path` as a client with these request headers gets it: compressed when its
  // type is text-like and the client accepts an encoding, 304 when If-None-Match names the
  // current representation.
  StaticReply serve(const std::string& path, const std::string& contentType,
                    const std::string& acceptEncoding, const std::string& ifNoneMatch);

  // Reads and compresses a file ahead of its first request.
  void prepare(const std::string& path, const std::string& contentType);

  // How many compressions were made since the start (each file once per encoding, again
  // when it changed).
  uint64_t compressions() const;

 private:
  struct Entry;
  std::shared_ptr<Entry> current(const std::string& path);
  std::shared_ptr<const std::string> encoded(Entry& entry, const std::string& encoding);

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
  uint64_t compressions_ = 0;
};

// The encoding to answer with for an Accept-Encoding header: "br" when accepted, else
// "gzip", else empty. A coding with q=0 is refused; "*" accepts both.
std::string chooseEncoding(const std::string& acceptEncoding);
// Whether compressing files of this media type pays: text, scripts, JSON, XML, SVG, VRML.
bool isCompressible(const std::string& contentType);
// Whether an If-None-Match header names the entity tag (weak comparison; "*" names any).
bool etagMatches(const std::string& ifNoneMatch, const std::string& etag);

}  // namespace rtweb
