/*
 * Turns pairs of trajectory rows into the corresponding-point text and back. Writing sends header
 * and rows to a PendingFile, whose commit decides the outcome. Reading skips '#' lines, splits the
 * others and converts their fields, appending as it goes, so after a failure the caller's vector
 * still holds the rows before the bad line.
 */
#include "mapchain/CorrespondenceFile.h"

#include <cstdio>
#include <fstream>

#include "atomicfile/AtomicFile.h"
#include "mapchain/TextFields.h"

namespace mapchain {

namespace {

constexpr size_t kCorrespondenceFieldCount = 10;

// The count is compared first, so the indexing after it stays inside the vector. A failed
// conversion ends the chain and leaves row partly filled; the caller then drops it.
bool parseCorrespondenceRow(const std::vector<std::string>& fields, CorrespondenceRow& row) {
  return fields.size() == kCorrespondenceFieldCount && parseInt32(fields[0], row.m1) &&
         parseInt32(fields[1], row.n1) && parseFloat32(fields[2], row.x1) &&
         parseFloat32(fields[3], row.y1) && parseFloat32(fields[4], row.z1) &&
         parseInt32(fields[5], row.m2) && parseInt32(fields[6], row.n2) &&
         parseFloat32(fields[7], row.x2) && parseFloat32(fields[8], row.y2) &&
         parseFloat32(fields[9], row.z2);
}

}  // namespace

bool writeCorrespondenceFile(const std::string& path, const SourceFileNames& sources,
                             const std::vector<CorrespondenceRow>& rows) {
  if (path.empty()) return false;
  atomicfile::PendingFile pending(path);
  FILE* file = pending.stream();
  if (file == nullptr) return false;
  std::fprintf(file, "# Created by PointPairer\n");
  std::fprintf(file, "# 1st Center : %s\n", sources[0].c_str());
  std::fprintf(file, "# 1st Right  : %s\n", sources[1].c_str());
  std::fprintf(file, "# 2nd Left   : %s\n", sources[2].c_str());
  std::fprintf(file, "# 2nd Center : %s\n", sources[3].c_str());
  // The reader skips this line as a comment and does not compare the number with the rows that
  // follow.
  std::fprintf(file, "# Lenght     : %ld\n", static_cast<long>(rows.size()));
  std::fprintf(file, "# Data       : \n");
  for (const CorrespondenceRow& row : rows) {
    std::fprintf(file, "%d %d %.6f %.6f %.6f %d %d %.6f %.6f %.6f\n", row.m1, row.n1, row.x1,
                 row.y1, row.z1, row.m2, row.n2, row.x2, row.y2, row.z2);
  }
  // The results of the fprintf calls are not looked at; a failed write reaches the caller through
  // this value.
  return pending.commit();
}

bool parseCorrespondenceRows(std::istream& in, std::vector<CorrespondenceRow>& rows) {
  size_t dataRows = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (isCommentLine(line)) continue;
    CorrespondenceRow row;
    if (!parseCorrespondenceRow(splitFields(line), row)) return false;
    rows.push_back(row);
    ++dataRows;
  }
  return dataRows > 0;
}

bool readCorrespondenceFile(const std::string& path, std::vector<CorrespondenceRow>& rows,
                            std::string& error) {
  std::ifstream file;
  if (!openTextFile(path, file)) {
    error = "ERROR: Failed to read the file";
    return false;
  }
  const bool parsed = parseCorrespondenceRows(file, rows);
  // A read error ends the getline loop just as the end of the file does, so the rows before it
  // could pass for a complete file. The stream is therefore asked before the parse result counts.
  if (file.bad()) {
    error = "ERROR: Failed to read the file";
    return false;
  }
  if (!parsed) {
    error = "ERROR: Correspondence point coordinate data format is invalid.";
    return false;
  }
  return true;
}

}  // namespace mapchain
