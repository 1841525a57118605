// Where a program's middleware log goes, as tools beside the system need it: the first file
// of logger.file_name (a comma-separated list, in which the middleware also takes the
// console streams), %p replaced by the process id, made absolute.
#pragma once

#include <string>

namespace common {

// An absolute path, or empty when the list names no file (empty, or only "stdout" and
// "stderr" in any case). currentDir: the directory a relative name lies in.
std::string resolvedLogFile(const std::string& fileNames, long pid, const std::string& currentDir);

}  // namespace common
