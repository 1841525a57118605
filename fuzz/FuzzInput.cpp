/*
 * Cuts fuzz input into texts and keeps the files of a run in a private directory. The directory is
 * made on the first call of workDirectory, which the other file helpers go through, and is removed
 * when the static object is destroyed at exit.
 */
#include "FuzzInput.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

namespace fs = std::filesystem;

namespace fuzzing {

std::vector<std::string> splitParts(const uint8_t* data, size_t size, size_t maxParts) {
  // Starting with one empty text means that even empty input yields one part. With maxParts 2,
  // "a\fb\fc" gives "a" and "b\fc".
  std::vector<std::string> parts(1);
  for (size_t k = 0; k < size; ++k) {
    const char c = static_cast<char>(data[k]);
    if (c == '\f' && parts.size() < maxParts) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

namespace {

struct WorkDirectory {
  WorkDirectory() {
    std::string pattern = (fs::temp_directory_path() / "fuzz-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
    owner = getpid();
  }
  ~WorkDirectory() {
    // Forked children (libFuzzer's -fork mode) leave the directory to the parent.
    std::error_code error;
    if (getpid() == owner) fs::remove_all(path, error);
  }
  std::string path;
  pid_t owner;
};

}  // namespace

const std::string& workDirectory() {
  static const WorkDirectory directory;
  return directory.path;
}

std::string writeWorkFile(const std::string& name, const std::string& text) {
  const std::string path = workDirectory() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return path;
}

void clearWorkSubdirectory(const std::string& name) {
  // With the error code, a subdirectory that does not exist yet gives an empty loop instead of an
  // exception.
  std::error_code error;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(workDirectory() + "/" + name, error)) {
    fs::remove_all(entry.path(), error);
  }
}

}  // namespace fuzzing
