// The shape files of a surface: "<base>.ftv" (the grid as text) and "<base>.bmp" (its
// texture), written into the working directory and then moved into the storage directory.
#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "SurfaceGrid.h"

namespace surface {

// Writes "<base>.ftv" and, when the texture holds an image, "<base>.bmp" into the working
// directory. Fails, writing nothing, when the ".ftv" file cannot be created.
bool writeShapeFiles(const std::string& baseName, const SurfaceGrid& grid, const cv::Mat& texture);

// Moves both shape files from the working directory into storageDir (created when
// missing), replacing the files an earlier run left there. The bitmap is moved only after
// the ".ftv" file was; true when both were.
bool moveIntoStorage(const std::string& baseName, const std::string& storageDir);

// Makes storageDir a directory (with its parents) unless it is one already; true when it is.
bool ensureDirectory(const std::string& storageDir);

// Moves a file without replacing an existing one, also across file systems.
bool moveFileNoReplace(const std::string& from, const std::string& to);

}  // namespace surface
