// Console lines: every line is written whole, ended and flushed at once, so lines of
// different threads never interleave and a reader of a pipe sees each line as it happens.
#pragma once

#include <sstream>
#include <string>

namespace common {

enum class Stream { Out, Err };

// Writes text followed by a line end to the stream and flushes it.
void writeLine(const std::string& text, Stream stream = Stream::Out);

// Writes text as it stands (no line end added) and flushes it; for the few messages
// whose line ends are part of the text.
void writeText(const std::string& text, Stream stream = Stream::Out);

// A second destination of everything written through these functions (the middleware's
// log file of a component program); nullptr, the default, for none. The copy gets the text
// as written, line ends included, after the stream has it.
using ConsoleCopy = void (*)(Stream stream, const std::string& text);
void setConsoleCopy(ConsoleCopy copy);

// How serious a console line is by its beginning: "ERROR: " an error, "WARNING: " and
// "CAUTION:" a warning, anything else information (for the log file's levels).
enum class LineLevel { Error, Warning, Info };
LineLevel lineLevel(const std::string& line);

// Builds one line with <<; the line is written when the object goes out of scope.
//   common::ConsoleLine() << "ReqCreation3DObjResultStatus: " << status;
class ConsoleLine {
 public:
  explicit ConsoleLine(Stream stream = Stream::Out) : m_stream(stream) {}
  ConsoleLine(const ConsoleLine&) = delete;
  ConsoleLine& operator=(const ConsoleLine&) = delete;
  ~ConsoleLine() { writeLine(m_buffer.str(), m_stream); }

  template <typename T>
  ConsoleLine& operator<<(const T& value) {
    m_buffer << value;
    return *this;
  }

 private:
  Stream m_stream;
  std::ostringstream m_buffer;
};

// printf-style formatting into a std::string, for messages given with C formats.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace common
