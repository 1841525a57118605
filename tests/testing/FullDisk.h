// A small file system of its own for tests of writers on a full disk: a tmpfs mounted on
// a fresh directory (which needs root), filled on request to its last byte so that every
// later write fails with "no space", and unmounted at the end of the test.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

class FullDisk {
 public:
  // Mounts a tmpfs of the given size on a fresh directory; mounted() tells whether that
  // worked and reason() why not.
  explicit FullDisk(size_t bytes = 8u << 20);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool mounted() const { return m_mounted; }
  const std::string& reason() const { return m_reason; }
  // The mount point, without a trailing "/".
  const std::string& path() const { return m_path; }

  // Takes every free byte with a filler file; true when the file system is then full.
  bool fill();
  // Gives the filler's space back.
  void drain();

 private:
  std::string m_path;
  std::string m_reason;
  bool m_mounted = false;
};

// Names in the directory that are not in keep: temporaries or parts a writer left behind.
std::string strayFiles(const std::string& directory, const std::string& keepPattern = "");

}  // namespace testsupport

// Skips the test, with its reason, where no file system can be mounted.
#define SKIP_UNLESS_MOUNTED(disk) \
  if (!(disk).mounted()) GTEST_SKIP() << "no full-disk test here: " << (disk).reason()
