// The shape files of a surface: "<base>.ftv" (the grid as text) and "<base>.bmp" (its
// texture), written into the working directory and then moved into the storage directory.
#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "SurfaceGrid.h"

namespace surface {

// Writes "<base>.ftv" and, when the texture holds an image, "<base>.bmp" into the working
// directory, each whole or not at all. Fails, leaving no new file, when either cannot be
// written.
bool writeShapeFiles(const std::string& baseName, const SurfaceGrid& grid, const cv::Mat& texture);

// Moves both shape files from the working directory into storageDir (created when
// missing), each replacing the file an earlier run left there in one step. Nothing is
// moved unless both files are there; true when both were moved.
bool moveIntoStorage(const std::string& baseName, const std::string& storageDir);

// Makes storageDir a directory (with its parents) unless it is one already; true when it is.
bool ensureDirectory(const std::string& storageDir);

}  // namespace surface
