#include "atomicfile/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace atomicfile {

namespace {

const char kTemporaryMark[] = ".part-";

// "<dir>/.<name>.part-<pid>-<n>": beside the target, so the rename stays on one file
// system, hidden, and unique among the writers of this and other processes.
std::string temporaryPath(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return directory + "." + name + kTemporaryMark + std::to_string(::getpid()) + "-" +
         std::to_string(counter++);
}

}  // namespace

// A link is followed, so that its target is replaced and the link stays. A device, a pipe
// or another file that is not a regular one is written in place: renaming over it would
// put a plain file where it was.
PendingFile::PendingFile(const std::string& path) : m_path(path) {
  if (path.empty()) return;
  struct stat target;
  if (::lstat(path.c_str(), &target) == 0 && S_ISLNK(target.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return;
    m_path = resolved;
    std::free(resolved);
  }
  int descriptor = -1;
  if (::stat(m_path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
    descriptor = ::open(m_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  } else {
    m_temporary = temporaryPath(m_path);
    descriptor = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  if (descriptor < 0) return;
  m_stream = ::fdopen(descriptor, "wb");
  if (m_stream == nullptr) {
    ::close(descriptor);
    removeTemporary();
  }
}

// Keeps the error of the step that failed for the caller's message.
void PendingFile::removeTemporary() {
  const int error = errno;
  if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
  errno = error;
}

PendingFile::~PendingFile() {
  if (m_stream != nullptr) std::fclose(m_stream);
  if (m_stream != nullptr || m_finished) removeTemporary();
}

bool PendingFile::commit() { return finish() && place(); }

bool PendingFile::finish() {
  if (m_stream == nullptr) return false;
  // A full disk shows in the flush, the sync or the close, whichever comes first.
  const bool inPlace = m_temporary.empty();
  const bool flushed = std::fflush(m_stream) == 0 && std::ferror(m_stream) == 0 &&
                       (inPlace || ::fdatasync(::fileno(m_stream)) == 0);
  const bool closed = std::fclose(m_stream) == 0;
  m_stream = nullptr;
  m_finished = flushed && closed;
  if (!m_finished) removeTemporary();
  return m_finished;
}

bool PendingFile::place() {
  if (!m_finished) return false;
  m_finished = false;
  if (m_temporary.empty() || std::rename(m_temporary.c_str(), m_path.c_str()) == 0) return true;
  removeTemporary();
  return false;
}

bool writeWhole(const std::string& path, const std::string& bytes) {
  PendingFile file(path);
  if (file.stream() == nullptr) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) return false;
  return file.commit();
}

bool replaceWith(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  std::ifstream source(from, std::ios::binary);
  if (!source) return false;
  const std::string bytes((std::istreambuf_iterator<char>(source)),
                          std::istreambuf_iterator<char>());
  if (source.bad() || !writeWhole(to, bytes)) return false;
  ::unlink(from.c_str());
  return true;
}

bool copyAllWhole(const std::vector<std::pair<std::string, std::string>>& copies) {
  std::vector<std::unique_ptr<PendingFile>> pending;
  for (const auto& copy : copies) {
    std::ifstream source(copy.first, std::ios::binary);
    if (!source) return false;
    pending.push_back(std::make_unique<PendingFile>(copy.second));
    std::FILE* stream = pending.back()->stream();
    if (stream == nullptr) return false;
    char block[64 * 1024];
    while (source.read(block, sizeof block) || source.gcount() > 0) {
      const size_t size = static_cast<size_t>(source.gcount());
      if (std::fwrite(block, 1, size, stream) != size) return false;
    }
    if (source.bad() || !pending.back()->finish()) return false;
  }
  for (const auto& file : pending) {
    if (!file->place()) return false;
  }
  return true;
}

}  // namespace atomicfile
