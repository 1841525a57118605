// Checks of the two paths WarpFitter receives: the corresponding-point file to read and the
// coefficient file to write.
#pragma once

#include <string>

namespace mapchain {

// The file must exist and have the extension ".findpoint" in any case. inputName is emptied
// first and receives the path's name and extension on success. On failure error holds the
// line to print.
bool checkCorrespondencePath(const std::string& path, std::string& inputName, std::string& error);

// The output checks shared by the map chain, then the extension ".calcresult" in any case.
bool checkCalcResultPath(const std::string& path, std::string& error);

}  // namespace mapchain
