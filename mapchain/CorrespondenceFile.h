// The corresponding-point file: pairs of trajectories shared by two reconstructions, with
// the reference position and 3D point of each side. Written by PointPairer, read by
// WarpFitter.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace mapchain {

// One data row: m, n, x, y, z of the first reconstruction's Center row, then those of the
// second reconstruction's Center row.
struct CorrespondenceRow {
  int32_t m1 = 0;
  int32_t n1 = 0;
  float x1 = 0;
  float y1 = 0;
  float z1 = 0;
  int32_t m2 = 0;
  int32_t n2 = 0;
  float x2 = 0;
  float y2 = 0;
  float z2 = 0;
};

// Names (without directory) of the four trajectory files the pairs came from, in the order
// 1st Center, 1st Right, 2nd Left, 2nd Center.
using SourceFileNames = std::array<std::string, 4>;

// Writes the header and the rows, lines ended by a single line feed, whole or not at all
// (an earlier file stays on failure). False when the path is empty, the file cannot be created or a write fails.
bool writeCorrespondenceFile(const std::string& path, const SourceFileNames& sources,
                             const std::vector<CorrespondenceRow>& rows);

// Appends the data rows of a corresponding-point text ('#' lines skipped). False at the
// first line that is not ten valid fields, and when the text holds no data row at all.
bool parseCorrespondenceRows(std::istream& in, std::vector<CorrespondenceRow>& rows);

// Opens and parses a corresponding-point file. On failure error holds the line to print.
bool readCorrespondenceFile(const std::string& path, std::vector<CorrespondenceRow>& rows,
                            std::string& error);

}  // namespace mapchain
