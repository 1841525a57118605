// What the programs agree on between them: the working sizes of the images and the
// depth surface, the smoothing both grids get, the names of the files one program writes
// and another reads, and the codes of the creation status service. Each is written here
// once, with where it comes from; the programs, their tests and the tools take it from
// here. Plain values only: algorithm code includes this as freely as components do.
#pragma once

#include <cstdint>

namespace contracts {

// ---------------------------------------------------------------------------------------
// Image sizes

// The largest camera view the chain takes: a set's views are at most 640 x 480, the size
// the image sources scale down to and the capture director and matchers check against.
constexpr int kCameraWidth = 640;
constexpr int kCameraHeight = 480;

// The matchers' working size: both images of a pair are resized to 120 x 90 (a 4:3 view,
// as the cameras give) before matching, which bounds the matcher's state. The reference
// as matched is of this size, and so is the grid the shape recovery lays the points of
// the reference view on, and the texture area of every mesh.
constexpr int kWorkWidth = 120;
constexpr int kWorkHeight = 90;
// One reference position per pixel of the working size (120 x 90 = 10800): the most
// entries a match result carries and the most trajectories a recovery run makes.
constexpr int kWorkPositions = kWorkWidth * kWorkHeight;
static_assert(kWorkPositions == 10800, "the match results' largest length");

// The value of a text of decimal digits, for checking the texts below against their numbers.
constexpr int decimalValue(const char* digits, int value = 0) {
  return *digits == '\0' ? value : decimalValue(digits + 1, value * 10 + (*digits - '0'));
}
// The working size as configuration defaults are written (PointPairer's image bounds).
constexpr const char* kWorkWidthText = "120";
constexpr const char* kWorkHeightText = "90";
static_assert(decimalValue(kWorkWidthText) == kWorkWidth &&
                  decimalValue(kWorkHeightText) == kWorkHeight,
              "the texts tell the numbers");

// The image the matcher forwards beside its match, and the texture of the surface: a copy
// of the centre view at half the largest camera view in each direction (320 x 240), the
// largest image ShapeRecovery and SurfaceBuilder accept.
constexpr int kTextureWidth = kCameraWidth / 2;
constexpr int kTextureHeight = kCameraHeight / 2;
static_assert(kTextureWidth == 320 && kTextureHeight == 240, "the texture's size");

// The depth surface: 72 columns by 54 rows of points, 4:3 like the images, 3/5 of the
// working size in each direction (a point per 5/3 working pixels), so 3888 points in all.
constexpr int kSurfaceColumns = 72;
constexpr int kSurfaceRows = 54;
constexpr int kSurfacePoints = kSurfaceColumns * kSurfaceRows;
static_assert(kWorkWidth * 3 / 5 == kSurfaceColumns && kWorkHeight * 3 / 5 == kSurfaceRows,
              "the surface keeps 3/5 of the working size");
static_assert(kSurfacePoints == 3888, "the shape file's point count");

// ---------------------------------------------------------------------------------------
// Smoothing of the depth surface and of the map's height grids
//
// The 3 x 3 binomial kernel, the outer product of (1 2 1) / 4 with itself: a corner
// neighbour weighs 1/16, an edge neighbour 1/8, the centre 1/4 (they add up to 1). Both
// grids apply it in place over their interior, rows outside columns inside, so the cells
// above and to the left already hold their smoothed values; then each border row and
// column is blended with its inner neighbour, the neighbour weighing 0.6 and the border
// itself 0.4. Each grid keeps its own order of the sums, which its files' bits come from;
// the weights are powers of two, so weighing a sum by 1/16 gives the bits of dividing it
// by 16.
constexpr double kKernelCorner = 1.0 / 16.0;
constexpr double kKernelEdge = 1.0 / 8.0;
constexpr double kKernelCentre = 1.0 / 4.0;
static_assert(4 * kKernelCorner + 4 * kKernelEdge + kKernelCentre == 1.0,
              "the kernel keeps the mean depth");
constexpr double kBorderInnerWeight = 0.6;
constexpr double kBorderOwnWeight = 0.4;

// A border cell blended with its inner neighbour, in double and rounded to float once.
inline float blendBorder(double inner, double own) {
  return static_cast<float>(kBorderInnerWeight * inner + kBorderOwnWeight * own);
}

// ---------------------------------------------------------------------------------------
// File names

// ShapeRecovery writes per run, into its program directory, the mesh
// "factorization<NN>.obj" and the trajectories "TrajectData<NN><L|C|R>.ijmnxyz" (NN the
// run's file number in two digits at least, the letter the view: left, centre, right).
// PointPairer reads trajectory files by their extension, in any case.
constexpr const char* kObjPrefix = "factorization";
constexpr const char* kObjExtension = ".obj";
constexpr const char* kTrajectoryPrefix = "TrajectData";
constexpr const char* kTrajectoryExtension = ".ijmnxyz";
constexpr char kViewLetters[] = {'L', 'C', 'R'};
// The received mesh SurfaceBuilder keeps beside its shape files.
constexpr const char* kReceivedMeshFile = "rlt_factorization.obj";

// SurfaceBuilder's shape files in its storage directory "3d_shape" (under its program
// directory), copied and read by SurfaceDisplay and offered by the web tool; the shape
// file names its texture by the texture's file name.
constexpr const char* kShapeBaseName = "3d_shape";
constexpr const char* kStorageDirName = "3d_shape";
constexpr const char* kShapeFile = "3d_shape.ftv";
constexpr const char* kShapeTextureFile = "3d_shape.bmp";

// Whether whole is head followed by tail.
constexpr bool joins(const char* whole, const char* head, const char* tail) {
  return *head != '\0'   ? *whole == *head && joins(whole + 1, head + 1, tail)
         : *tail != '\0' ? *whole == *tail && joins(whole + 1, head, tail + 1)
                         : *whole == '\0';
}
// SurfaceBuilder's writer names both files from the base name.
static_assert(joins(kShapeFile, kShapeBaseName, ".ftv") &&
                  joins(kShapeTextureFile, kShapeBaseName, ".bmp"),
              "the shape files are the base name's");

// The map chain's files: PointPairer's corresponding points, read by WarpFitter, and
// WarpFitter's coefficients, read by GridExporter; each is checked by its extension, in
// any case.
constexpr const char* kCorrespondenceExtension = ".findpoint";
constexpr const char* kCoefficientExtension = ".calcresult";
// GridExporter's map: per section "3DMap<run stamp><NN>.wrl" with its texture
// "3DMap<run stamp><NN>.jpg" (NN the section from 01), which the web tool finds by run.
constexpr const char* kMapPrefix = "3DMap";
constexpr const char* kWorldExtension = ".wrl";
constexpr const char* kMapTextureExtension = ".jpg";

// ---------------------------------------------------------------------------------------
// The creation status service (Creation3DObjResultStatus)
//
// An answer holds the status code in bits 31 to 16 and the provider's identifier in bits
// 15 to 0. SurfaceBuilder sets the code as its surface goes; the capture director polls it,
// and writes Idle back when it has taken a Completed or Failed code.
enum CreationStatus : uint32_t {
  kStatusIdle = 0,
  kStatusCreating = 1,
  kStatusCompleted = 2,
  kStatusFailed = 3,
};
constexpr uint32_t kHighestStatus = kStatusFailed;
// The failure code of providers that give the highest code 16 bits hold; SurfaceBuilder
// sends kStatusFailed instead.
constexpr uint32_t kProviderFailedCode = 0xFFFF;
constexpr uint32_t kStatusShift = 16;
constexpr uint32_t kIdentifierMask = 0xFFFFu;

constexpr uint32_t statusAnswer(uint32_t code, uint32_t identifier) {
  return code << kStatusShift | (identifier & kIdentifierMask);
}
constexpr uint32_t statusCode(uint32_t answer) { return answer >> kStatusShift; }
constexpr uint32_t statusIdentifier(uint32_t answer) { return answer & kIdentifierMask; }
static_assert(statusAnswer(kStatusCompleted, 0x5342) == 0x25342u, "code above, identifier below");

}  // namespace contracts
