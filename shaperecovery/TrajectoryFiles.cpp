#include "shaperecovery/TrajectoryFiles.h"

#include "atomicfile/AtomicFile.h"
#include "common/Console.h"
#include "common/Contracts.h"
#include "objmesh/NumberText.h"

namespace recovery {

const char* const kFileCreationError = "FILE_CREATION_ERROR";

std::string fileNumberText(int16_t fileNumber) {
  // Widening to 32 bits before the cast to unsigned is what turns -1 into 4294967295 and not
  // 65535.
  return common::format("%02u", static_cast<uint32_t>(int32_t{fileNumber}));
}

std::string trajectoryFilePath(const std::string& directory, int16_t fileNumber, int view) {
  return directory + contracts::kTrajectoryPrefix + fileNumberText(fileNumber) +
         contracts::kViewLetters[view] + contracts::kTrajectoryExtension;
}

std::string trajectoryFileText(const IJMNXYZ* records, int count) {
  // A negative count is treated as 0 here, since its conversion to size_t would ask for a huge
  // reservation.
  std::string text;
  // About 60 bytes per record line.
  text.reserve(size_t(count > 0 ? count : 0) * 60 + 64);
  // Holds the longest possible record: four integers and three fixed-point numbers, each with one
  // separator or the final line feed. The record count in the header is formatted in it too.
  char line[4 * (numbertext::kMaxIntLength + 1) + 3 * (numbertext::kMaxFixed6Length + 1)];
  text += "# Created by IJMNXYZ data\n# Length : ";
  text.append(line, static_cast<size_t>(numbertext::writeInt(line, count) - line));
  text += "\n# Data :\n";
  for (int k = 0; k < count; ++k) {
    const IJMNXYZ& r = records[k];
    char* end = line;
    for (const int32_t value : {r.i, r.j, r.m, r.n}) {
      end = numbertext::writeInt(end, value);
      *end++ = ' ';
    }
    end = numbertext::writeFixed6(end, r.x);
    *end++ = ' ';
    end = numbertext::writeFixed6(end, r.y);
    *end++ = ' ';
    end = numbertext::writeFixed6(end, r.z);
    *end++ = '\n';
    text.append(line, static_cast<size_t>(end - line));
  }
  return text;
}

std::array<std::string, 3> writeTrajectoryFiles(const std::string& directory, int16_t fileNumber,
                                                const TrajectData& data, int count) {
  std::array<std::string, 3> paths;
  for (int view = 0; view < 3; ++view) {
    const IJMNXYZ* records = data.buffer(view);
    const std::string path = trajectoryFilePath(directory, fileNumber, view);
    const bool fits = records != nullptr && count <= data.capacity();
    if (fits && atomicfile::writeWhole(path, trajectoryFileText(records, count))) {
      paths[view] = path;
    } else {
      common::writeLine("ERROR: Can't create Traject Data");
      paths[view] = kFileCreationError;
    }
  }
  return paths;
}

}  // namespace recovery
