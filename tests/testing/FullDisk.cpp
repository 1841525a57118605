/*
 * Mounts a size-limited tmpfs on a temporary directory and uses one filler file to exhaust and
 * free its space. The constructor records either success or a reason, and the destructor unmounts
 * only what was mounted. strayFiles() works on any directory and skips the filler's name, so a
 * filled disk can be listed before drain().
 */
#include "tests/testing/FullDisk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <vector>

#include "tests/testing/TestFiles.h"

namespace testsupport {

namespace {
const char kFillerName[] = "/.filler";
}

FullDisk::FullDisk(size_t bytes) : m_path(makeTempDir("full-disk")) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    m_reason = std::string("cannot mount a tmpfs on ") + m_path + ": " + std::strerror(errno);
    return;
  }
  m_mounted = true;
}

// Detaching comes first because it uncovers the empty directory underneath, which rmdir() can then
// remove.
FullDisk::~FullDisk() {
  // Lazily: a program of the test may still have its working directory here.
  if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
  ::rmdir(m_path.c_str());
}

bool FullDisk::fill() {
  const int descriptor =
      ::open((m_path + kFillerName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  std::vector<char> block(64 * 1024, 'f');
  // Large blocks first, then single bytes for the rest of the last page.
  for (size_t size = block.size(); size > 0; size /= 2) {
    // A short write also ends this loop; what it wrote stays, and O_APPEND makes the next, halved
    // size continue behind it.
    while (::write(descriptor, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  const bool full = ::write(descriptor, block.data(), 1) < 0 && errno == ENOSPC;
  ::close(descriptor);
  return full;
}

void FullDisk::drain() { ::unlink((m_path + kFillerName).c_str()); }

std::string strayFiles(const std::string& directory, const std::string& keepPattern) {
  // The whole name must match; "$^" matches only an empty name, so by default nothing is kept.
  const std::regex keep(keepPattern.empty() ? "$^" : keepPattern);
  std::string stray;
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return stray;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == kFillerName + 1) continue;
    if (!std::regex_match(name, keep)) stray += " " + name;
  }
  ::closedir(listing);
  return stray;
}

}  // namespace testsupport
