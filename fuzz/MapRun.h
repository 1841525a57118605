// One GridExporter run on files of the work directory: the coefficient files and object
// files named, one small image per object file, and the conversion of what the readers
// accepted into worlds and textures.
#pragma once

#include <string>
#include <vector>

namespace fuzzing {

// A coefficient file of one neutral row and an object file of a small sloping mesh, both as
// the map chain writes them; written once into the work directory.
const std::string& sampleCalcFile();
const std::string& sampleObjectFile();

// Reads the lists as GridExporter does and converts them when every reader and the
// relevance check accept them. Answers whether the conversion ran to the end.
bool runMap(const std::vector<std::string>& calcFiles, const std::vector<std::string>& objectFiles);

}  // namespace fuzzing
