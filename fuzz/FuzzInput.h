// What the fuzz targets share: the input split into several files, and a private directory
// for the files a target writes and reads back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzing {

// The input cut at every form feed into at most maxParts texts (the last one keeps any
// further form feeds); an input without one is a single text.
std::vector<std::string> splitParts(const uint8_t* data, size_t size, size_t maxParts);

// A directory of this process under the temporary directory, removed with its files when
// the process ends.
const std::string& workDirectory();

// Writes text to the file name inside workDirectory() and answers its path.
std::string writeWorkFile(const std::string& name, const std::string& text);

// Removes every file inside workDirectory()/name, so that a conversion writing new names
// each run cannot fill the disk.
void clearWorkSubdirectory(const std::string& name);

}  // namespace fuzzing
