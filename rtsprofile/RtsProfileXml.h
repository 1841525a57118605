// The RTSProfile XML document: reading one written by any RT-Component tool, and writing
// one that such tools read.
//
// Reading matches elements and attributes by namespace URI and local name, never by
// prefix (a document may bind the profile namespace to any prefix, or make it the
// default). Connector words are taken case-insensitively and kept in lower case ("PUSH"
// reads as "push"). What the model does not hold (groups, participants, version-up
// relations, ...) is skipped, and each kind of skipped element is named once in the
// result's notes. A document that is not XML, or whose root is not an RtsProfile, is an
// error.
//
// Writing gives the namespaces rts, rtsExt and xsi, the xsi:type of every extended
// element (rtsExt:component_ext, rtsExt:dataport_ext, ...), every attribute the format
// requires, and a Location for each component (a row of boxes when the model has none).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "RtsProfile.h"

namespace rtsprofile {

extern const char* const kRtsNamespace;     // http://www.openrtp.org/namespaces/rts
extern const char* const kRtsExtNamespace;  // http://www.openrtp.org/namespaces/rts_ext
extern const char* const kXsiNamespace;     // http://www.w3.org/2001/XMLSchema-instance

struct ReadResult {
  std::optional<Profile> profile;  // absent when the document could not be read
  std::string error;               // why not, in one line
  std::vector<std::string> notes;  // one line per kind of element skipped
};

// The largest document read (a hundred times a system of nine components): beyond it a
// document is refused before it is parsed, as the parsed tree takes many times its size.
extern const size_t kMaxProfileBytes;

ReadResult readProfile(const std::string& xmlText);
// As readProfile, from a file; a file that cannot be opened is an error naming it. At most
// kMaxProfileBytes + 1 bytes are read, so an endless file (/dev/zero) is refused as well.
ReadResult readProfileFile(const std::string& path);

// The document, UTF-8, indented.
std::string writeProfile(const Profile& profile);
// Writes the document to path (through a temporary file, renamed at the end, so an
// existing profile is never left half written). Empty on success, else the reason.
std::string writeProfileFile(const std::string& path, const Profile& profile);

}  // namespace rtsprofile
