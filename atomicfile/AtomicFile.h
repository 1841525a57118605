// Files that appear whole or not at all. The bytes go into a temporary file beside the
// target, are flushed to the disk, and the temporary is then renamed over the target, so
// a reader sees either the earlier file or the new one, never a part of it. When any step
// fails (a full disk, a missing directory), the earlier file stays as it was and the
// temporary is removed. A link is followed to the file it names; a target that is no
// regular file (a device, a pipe) is written in place. No middleware.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace atomicfile {

// A file being written: a stdio stream on the temporary beside path. commit() puts it in
// place; a file destroyed without a successful commit leaves no trace.
class PendingFile {
 public:
  explicit PendingFile(const std::string& path);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // The stream to write to; null when the temporary could not be created.
  std::FILE* stream() const { return m_stream; }
  // Flushes, syncs and closes the temporary and renames it over the target; true when
  // every step succeeded, including every write made to the stream before.
  bool commit();
  // commit() in two steps, for files that are put in place together: finish() completes
  // the temporary on the disk, place() renames it over the target.
  bool finish();
  bool place();

 private:
  void removeTemporary();

  std::string m_path;
  std::string m_temporary;  // empty when the target is written in place
  std::FILE* m_stream = nullptr;
  bool m_finished = false;  // the temporary is complete and waits for place()
};

// Writes bytes as the whole content of path (binary); false, with the earlier file kept
// and errno telling why, when that fails.
bool writeWhole(const std::string& path, const std::string& bytes);

// Puts the file from in place of to, replacing it in one step. Across file systems the
// bytes are first copied into a temporary beside to; from is removed once to is in place.
// false, with to untouched, when that fails.
bool replaceWith(const std::string& from, const std::string& to);

// Copies each file (first) over its target (second). Every copy is completed beside its
// target before any is put in place, so a full disk leaves all targets as they were;
// false when a copy could not be made.
bool copyAllWhole(const std::vector<std::pair<std::string, std::string>>& copies);

}  // namespace atomicfile
