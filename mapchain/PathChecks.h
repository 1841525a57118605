// Checks of the paths an operator sends to the map-chain components. Paths are split with
// both separators and kept whole, whatever their length.
#pragma once

#include <string>

namespace mapchain {

// The final path component: name plus extension, without drive and directory.
std::string fileNameOf(const std::string& path);

// True when the path's extension, lower-cased, equals the given lower-case extension, so
// "TrajectData01C.IJMNXYZ" has the extension ".ijmnxyz".
bool hasExtension(const std::string& path, const std::string& lowerCaseExtension);

// True when the path names an existing file or directory.
bool pathExists(const std::string& path);

// Checks the path of a file to write: its name part (without extension) holds only ASCII
// letters and digits, at most 32 of them, and its drive and directory name an existing
// directory. On failure error holds the line to print. The extension is left to the caller.
bool checkOutputPath(const std::string& path, std::string& error);

}  // namespace mapchain
