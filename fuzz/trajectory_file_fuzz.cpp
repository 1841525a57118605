// Trajectory files as PointPairer reads them, then the pairing of what they hold and the
// corresponding-point file of the pairs, read back as WarpFitter reads it. The input holds
// the four files (1st Center, 1st Right, 2nd Left, 2nd Center) separated by form feeds;
// missing ones repeat the first.
#include <cstdlib>

#include "FuzzInput.h"
#include "mapchain/CorrespondenceFile.h"
#include "pointpairer/TrajectoryFile.h"
#include "pointpairer/TrajectoryMatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts =
      fuzzing::splitParts(data, size, mapchain::kTrajectoryFileCount);
  const mapchain::AxisLimits limits;
  mapchain::TrajectoryLists lists;
  mapchain::SourceFileNames names;
  for (size_t role = 0; role < mapchain::kTrajectoryFileCount; ++role) {
    names[role] = "TrajectData0" + std::to_string(role) + ".ijmnxyz";
    const std::string path = fuzzing::writeWorkFile(names[role], parts[role % parts.size()]);
    std::string error;
    if (!mapchain::readTrajectoryFile(path, limits, lists[role], error)) return 0;
  }
  const std::vector<mapchain::CorrespondenceRow> pairs = mapchain::matchTrajectories(lists);
  if (pairs.empty()) return 0;

  // Every file PointPairer writes is one WarpFitter takes, with the same pairs.
  const std::string pairFile = fuzzing::workDirectory() + "/pairs.findpoint";
  if (!mapchain::writeCorrespondenceFile(pairFile, names, pairs)) std::abort();
  std::vector<mapchain::CorrespondenceRow> readBack;
  std::string error;
  if (!mapchain::readCorrespondenceFile(pairFile, readBack, error)) std::abort();
  if (readBack.size() != pairs.size()) std::abort();
  for (size_t k = 0; k < pairs.size(); ++k) {
    if (readBack[k].m1 != pairs[k].m1 || readBack[k].n1 != pairs[k].n1 ||
        readBack[k].m2 != pairs[k].m2 || readBack[k].n2 != pairs[k].n2) {
      std::abort();
    }
  }
  return 0;
}
