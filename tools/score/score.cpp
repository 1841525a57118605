// score: accuracy of one reconstruction of a scenegen scene.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TrajectoryScore.h"
#include "common/Console.h"
#include "common/Contracts.h"

namespace {

// The reference size of 120x90 is quoted as text, while main takes its default from
// contracts::kWorkWidth and kWorkHeight, so both need changing together. The same holds for the
// keys listed here and the lines main prints.
const char* const kUsage =
    "usage: score --truth truth_KK.txt [--ref WxH] (--run PREFIX | LEFT CENTRE RIGHT)\n"
    "\n"
    "Compares the trajectory files of one run (TrajectData<NN>L/C/R.ijmnxyz) with the ground\n"
    "truth scenegen wrote for that reconstruction. The recovered 3D points of the centre\n"
    "file are aligned to the true points by the best similarity transform (scale, rotation,\n"
    "translation), once as recovered and once with their depth reversed, which orthography\n"
    "cannot tell apart; the better alignment counts.\n"
    "\n"
    "  --truth FILE   the reconstruction's truth_KK.txt\n"
    "  --ref WxH      size of the reference image the positions refer to (default 120x90)\n"
    "  --run PREFIX   the three files PREFIX + L/C/R + .ijmnxyz, e.g. /dir/TrajectData03\n"
    "  --help         this text\n"
    "\n"
    "prints, one \"key: value\" line each:\n"
    "  trajectories, scored_points   rows in the files; rows whose pixel shows the terrain\n"
    "  rms_error_percent             RMS 3D error in percent of the true depth range\n"
    "  depth_reversed                yes when the mirrored depth aligned better\n"
    "  depth_abs_r                   |r| between recovered and true depth\n"
    "  left_median_error_px, right_median_error_px\n"
    "                                matched minus true side-view position (reference pixels)\n"
    "exit status: 0 scored, 1 too few points on the terrain or mismatched files, 2 usage or\n"
    "unreadable input\n";

// The status tells a calling script the kind of failure: 2 for usage or unreadable input, 1 when
// the files were read but could not be scored.
[[noreturn]] void fail(const std::string& message, int status) {
  common::writeLine("score: " + message, common::Stream::Err);
  std::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  std::string truthPath, prefix;
  std::vector<std::string> files;
  // Preset so that --ref may be left out; sscanf overwrites both when it is given.
  int refWidth = contracts::kWorkWidth, refHeight = contracts::kWorkHeight;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--help" || arg == "-h") {
      common::writeText(kUsage);
      return 0;
    }
    if (arg == "--truth" || arg == "--run" || arg == "--ref") {
      if (k + 1 >= argc) fail("missing value after " + arg + " (see --help)", 2);
      const std::string value = argv[++k];
      if (arg == "--truth") truthPath = value;
      if (arg == "--run") prefix = value;
      // Both numbers must be present and positive, so "120" and "0x90" are refused.
      if (arg == "--ref" && (std::sscanf(value.c_str(), "%dx%d", &refWidth, &refHeight) != 2 ||
                             refWidth <= 0 || refHeight <= 0)) {
        fail("--ref takes WxH", 2);
      }
    } else if (!arg.empty() && arg[0] == '-') {
      // Anything with a leading dash counts as an option, so a trajectory file named that way has
      // to be given with a path, such as ./-name.
      fail("unknown option " + arg + " (see --help)", 2);
    } else {
      files.push_back(arg);
    }
  }
  // Files named on the command line take precedence; the prefix is expanded only when there are
  // none.
  if (!prefix.empty() && files.empty()) {
    // The letters must come in the order left, centre, right, because the files are later told
    // apart by position alone.
    for (char view : contracts::kViewLetters)
      files.push_back(prefix + view + contracts::kTrajectoryExtension);
  }
  // Exactly three files are required, which also keeps files[v] below within bounds.
  if (truthPath.empty() || files.size() != 3)
    fail("need --truth and three trajectory files (see --help)", 2);

  std::string error;
  score::GroundTruth truth;
  if (!score::readGroundTruth(truthPath, truth, error)) fail(error, 2);
  std::vector<score::TrajectoryRow> rows[3];
  for (int v = 0; v < 3; ++v) {
    // All input is read before the first result line, so unreadable input ends with status 2 and
    // no partial report.
    if (!score::readTrajectoryFile(files[v], rows[v], error)) fail(error, 2);
  }
  score::Score result;
  const bool scored = score::scoreReconstruction(truth, rows[0], rows[1], rows[2], refWidth,
                                                 refHeight, result, error);
  // Both counts are printed before the outcome is checked, so a run that ends with status 1 still
  // shows them. Score starts them at 0, which keeps them defined even when scoring stops early.
  common::writeLine(common::format("trajectories: %zu", result.trajectories));
  common::writeLine(common::format("scored_points: %zu", result.scored));
  // From here on the figures exist only for a scored run; otherwise the error text is the last
  // output.
  if (!scored) fail(error, 1);
  common::writeLine(common::format("rms_error_percent: %.3f", result.rmsPercent));
  common::writeLine(common::format("depth_reversed: %s", result.depthReversed ? "yes" : "no"));
  common::writeLine(common::format("depth_abs_r: %.4f", result.depthAbsR));
  common::writeLine(common::format("left_median_error_px: %.3f", result.leftMedianError));
  common::writeLine(common::format("right_median_error_px: %.3f", result.rightMedianError));
  return 0;
}
