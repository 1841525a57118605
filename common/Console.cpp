/*
 * Sends each text to its stream under that stream's stdio lock, then hands the same text to an
 * optional second receiver. writeLine only adds the line end and goes through writeText, so both
 * share the lock and the one process-wide copy pointer.
 */
#include "Console.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace common {

namespace {
FILE* fileOf(Stream stream) { return stream == Stream::Err ? stderr : stdout; }
std::atomic<ConsoleCopy> s_copy{nullptr};
}  // namespace

void setConsoleCopy(ConsoleCopy copy) { s_copy = copy; }

void writeText(const std::string& text, Stream stream) {
  FILE* file = fileOf(stream);
  flockfile(file);
  fwrite(text.data(), 1, text.size(), file);
  fflush(file);
  funlockfile(file);
  const ConsoleCopy copy = s_copy;
  // Called after the lock is released, so copies from two threads may arrive in another order than
  // the stream shows.
  if (copy != nullptr) copy(stream, text);
}

void writeLine(const std::string& text, Stream stream) {
  std::string line(text);
  line.push_back('\n');
  writeText(line, stream);
}

LineLevel lineLevel(const std::string& line) {
  if (line.compare(0, 7, "ERROR: ") == 0) return LineLevel::Error;
  if (line.compare(0, 9, "WARNING: ") == 0 || line.compare(0, 8, "CAUTION:") == 0)
    return LineLevel::Warning;
  return LineLevel::Info;
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  // Measuring uses up the argument list, hence the copy. "%d" with 42 measures 2, and the second
  // pass writes two characters plus the terminator. A negative length, a formatting error, gives
  // an empty string.
  const int length = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string result(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) vsnprintf(result.data(), result.size() + 1, fmt, args);
  va_end(args);
  return result;
}

}  // namespace common
