// scenegen: renders a textured terrain from a row of near-orthographic cameras orbiting the
// vertical axis and writes the images with the ground truth of every reconstruction.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "Renderer.h"
#include "Terrain.h"
#include "common/Console.h"

namespace {

// The defaults quoted here repeat the initialisers in Options, so a change to one needs the same
// change in the other.
const char* const kUsage =
    "usage: scenegen --out DIR [options]\n"
    "\n"
    "Renders a textured terrain on a pure blue background (bytes 255, 0, 0) from a row of\n"
    "near-orthographic cameras, each STEP degrees further round the vertical axis. Views\n"
    "k, k+1 and k+2 form reconstruction k (left, centre, right).\n"
    "\n"
    "options:\n"
    "  --out DIR          output directory (created when missing)\n"
    "  --views N          number of views, at least 3 (default 3: one reconstruction)\n"
    "  --step DEG         azimuth step between neighbouring views (default 5)\n"
    "  --elevation DEG    camera height above the horizon (default 40)\n"
    "  --size WxH         image size (default 640x480)\n"
    "  --distance D       camera distance in terrain half-widths; large is near-orthographic\n"
    "                     (default 40)\n"
    "  --fill F           share of the frame the terrain may fill in every view (default 0.85)\n"
    "  --seed N           terrain and texture variant (default 1)\n"
    "  --texture FILE     lay this image on the terrain instead of the procedural texture\n"
    "  --video FILE       instead of still views: a moving scene as a three-view video (MJPG\n"
    "                     .avi), each frame the left, centre and right views side by side,\n"
    "                     the terrain turning to and fro round the vertical axis\n"
    "  --frames N         frames of the video, one turn to and fro (default 150)\n"
    "  --fps F            frames per second of the video (default 30)\n"
    "  --sway DEG         how far the terrain turns either way (default 10)\n"
    "  --help             this text\n"
    "\n"
    "writes into DIR:\n"
    "  view_NN.png        the views, NN = 00 .. N-1, left to right\n"
    "  truth_KK.txt       reconstruction KK (views KK, KK+1, KK+2): for every terrain pixel of\n"
    "                     the centre view its point X Y Z in the centre camera's frame (x right,\n"
    "                     y down, Z the depth along the view) and its true positions in the\n"
    "                     left and right views\n"
    "  depth_KK.tiff      the centre view's depth Z as 32-bit floats, NaN on the background\n"
    "  scene.txt          the parameters and the views of every reconstruction\n"
    "with --video, FILE and scene.txt only.\n";

// Empty strings carry meaning: without outDir parse refuses to go on, an empty texture selects the
// procedural one, and an empty video selects still views with ground truth.
struct Options {
  std::string outDir;
  int views = 3;
  double step = 5.0;
  double elevation = 40.0;
  cv::Size size{640, 480};
  double distance = 40.0;
  double fill = 0.85;
  unsigned seed = 1;
  std::string texture;
  std::string video;
  int frames = 150;
  double fps = 30.0;
  double sway = 10.0;
};

// Every refusal in this program ends here with status 2. As the function does not return, callers
// can go on after a check without an else branch or a return value of their own.
[[noreturn]] void fail(const std::string& message) {
  common::writeLine("scenegen: " + message, common::Stream::Err);
  std::exit(2);
}

double number(const char* text, const char* option) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // The whole text must be one finite number. An empty value leaves end at text, "5deg" leaves it
  // at the "d", and "nan" or "inf" parse but fail the last test.
  if (end == text || *end != '\0' || !std::isfinite(value))
    fail(std::string("bad value for ") + option);
  return value;
}

// Reads options strictly as name and value pairs, then checks the ranges once all are known, so
// their order on the command line does not matter. When an option is repeated, the last value
// stands.
Options parse(int argc, char** argv) {
  Options options;
  for (int k = 1; k < argc; ++k) {
    const std::string option = argv[k];
    // Tested before the check for a value, because help is the one option that takes none and may
    // stand last.
    if (option == "--help" || option == "-h") {
      common::writeText(kUsage);
      std::exit(0);
    }
    if (k + 1 >= argc) fail("missing value after " + option + " (see --help)");
    // The next argument is taken as the value even when it starts with a dash, which lets negative
    // numbers such as "--step -5" through.
    const char* value = argv[++k];
    if (option == "--out") {
      options.outDir = value;
    } else if (option == "--views") {
      // The fraction is cut off, so 4.9 asks for 4 views.
      options.views = int(number(value, "--views"));
    } else if (option == "--step") {
      options.step = number(value, "--step");
    } else if (option == "--elevation") {
      options.elevation = number(value, "--elevation");
    } else if (option == "--size") {
      int w = 0, h = 0;
      // Both numbers must be read: "640" alone yields one conversion and is refused.
      if (std::sscanf(value, "%dx%d", &w, &h) != 2 || w < 16 || h < 16 || w > 8192 || h > 8192) {
        fail("--size takes WxH, each from 16 to 8192");
      }
      options.size = {w, h};
    } else if (option == "--distance") {
      options.distance = number(value, "--distance");
    } else if (option == "--fill") {
      options.fill = number(value, "--fill");
    } else if (option == "--seed") {
      options.seed = unsigned(number(value, "--seed"));
    } else if (option == "--texture") {
      options.texture = value;
    } else if (option == "--video") {
      options.video = value;
    } else if (option == "--frames") {
      options.frames = int(number(value, "--frames"));
    } else if (option == "--fps") {
      options.fps = number(value, "--fps");
    } else if (option == "--sway") {
      options.sway = number(value, "--sway");
    } else {
      fail("unknown option " + option + " (see --help)");
    }
  }
  if (options.outDir.empty()) fail("--out DIR is required (see --help)");
  if (options.views < 3) fail("--views must be at least 3");
  if (options.elevation < 10 || options.elevation > 85)
    fail("--elevation must lie within 10 to 85");
  if (options.distance < 3) fail("--distance must be at least 3");
  if (options.fill <= 0.05 || options.fill > 1.0) fail("--fill must lie within 0.05 to 1");
  // These limits apply only in video mode; for still views --frames and --fps are not checked
  // because nothing there uses them.
  if (!options.video.empty()) {
    // writeVideo lays out three tiles per frame and steps through the cameras in threes, so any
    // other count would break its indexing.
    if (options.views != 3) fail("--video shows three views");
    // At least one frame is also what keeps turnOfFrame from dividing by zero.
    if (options.frames < 1 || options.frames > 100000) fail("--frames must lie within 1 to 100000");
    if (options.fps <= 0 || options.fps > 1000) fail("--fps must lie within 0 to 1000");
  }
  return options;
}

std::string numbered(const std::string& dir, const char* stem, int k, const char* extension) {
  // The number is padded to two digits and grows when it needs more: stem "view" with 7 and ".png"
  // gives view_07.png, with 100 view_100.png.
  return dir + "/" + common::format("%s_%02d%s", stem, k, extension);
}

// Writes the text and depth files of reconstruction k. centreView must be the rendering of
// cameras[k + 1] with the given size, and cameras[k + 2] must exist. The cameras must be the
// fitted ones used for rendering, or the positions would not match the images.
void writeTruth(const std::string& dir, int k, const std::vector<scenegen::Camera>& cameras,
                const scenegen::RenderedView& centreView, cv::Size size) {
  const scenegen::Camera &left = cameras[k], &centre = cameras[k + 1], &right = cameras[k + 2];
  const std::string path = numbered(dir, "truth", k, ".txt");
  // Binary mode keeps the line ends as plain newlines on every platform.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) fail("cannot write " + path);
  std::fprintf(file,
               "# scenegen ground truth of reconstruction %d: views %d %d %d (left centre right)\n",
               k, k, k + 1, k + 2);
  std::fprintf(file, "# image %d %d\n", size.width, size.height);
  std::fprintf(file, "# x y X Y Z xl yl xr yr\n");
  // Every pixel starts as NaN, and the loop overwrites only terrain pixels, so the background
  // keeps it.
  cv::Mat depth(size, CV_32F, cv::Scalar(std::numeric_limits<float>::quiet_NaN()));
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      if (!centreView.mask.at<uchar>(y, x)) continue;
      const cv::Vec3d& world = centreView.world.at<cv::Vec3d>(y, x);
      const cv::Vec3d point = centre.toCamera(world);
      // The side positions come from projecting the same world point through the other two
      // cameras, not from comparing images. They are therefore fractional, and they are written
      // even when the point falls outside a side image or is hidden there.
      const cv::Point2d l = left.project(world), r = right.project(world);
      std::fprintf(file, "%d %d %.6f %.6f %.6f %.3f %.3f %.3f %.3f\n", x, y, point[0], point[1],
                   point[2], l.x, l.y, r.x, r.y);
      depth.at<float>(y, x) = float(point[2]);
    }
  }
  std::fclose(file);
  cv::imwrite(numbered(dir, "depth", k, ".tiff"), depth);
}

// The row of cameras of one frame: the whole row turned by `turn` degrees.
std::vector<scenegen::Camera> cameraRow(const Options& options, double turn) {
  // hypot(1, 0.75) = 1.25 is the distance from the rectangle's middle to a corner; the default
  // distance of 40 thus passes 50 to orbitCamera.
  const double radius = std::hypot(scenegen::Terrain::kHalfWidth, scenegen::Terrain::kHalfDepth);
  std::vector<scenegen::Camera> cameras;
  for (int k = 0; k < options.views; ++k) {
    // Dividing by 2.0 keeps the row symmetric about turn for even counts too: with a step of 5,
    // three views stand at -5, 0 and 5, four at -7.5, -2.5, 2.5 and 7.5.
    const double azimuth = turn + (k - (options.views - 1) / 2.0) * options.step;
    cameras.push_back(scenegen::orbitCamera(azimuth, options.elevation, options.distance * radius));
  }
  return cameras;
}

// One turn to and fro over the frames, so that the video runs on seamlessly when it loops.
double turnOfFrame(const Options& options, int frame) {
  // With 8 frames and a sway of 10, frames 0, 2, 4 and 6 are turned by 0, 10, 0 and -10 degrees.
  // Frame 8 would equal frame 0 and is not part of the video, so a loop shows no frame twice in a
  // row.
  return options.sway * std::sin(2.0 * CV_PI * frame / options.frames);
}

// Works in three stages whose order matters: build the cameras of all frames, fit them in one
// call, then render and write. The list holds three cameras per frame, left to right, so view v of
// frame f is at f * 3 + v.
void writeVideo(const Options& options, const scenegen::Renderer& renderer) {
  // One focal length for every frame, so that only the turn changes between frames.
  std::vector<scenegen::Camera> all;
  for (int frame = 0; frame < options.frames; ++frame) {
    const std::vector<scenegen::Camera> row = cameraRow(options, turnOfFrame(options, frame));
    all.insert(all.end(), row.begin(), row.end());
  }
  renderer.fitCameras(all, options.size, options.fill);

  const cv::Size frameSize(options.size.width * 3, options.size.height);
  cv::VideoWriter writer(options.video, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), options.fps,
                         frameSize);
  // Checked before any rendering, so a path that cannot be written fails early.
  if (!writer.isOpened()) fail("cannot write the video " + options.video);
  // Frames are rendered a batch at a time on the library's threads and written in order.
  const int batch = 16;
  // These buffers are reused by every batch, so no more than 16 composed frames are held at once.
  // The default 150 frames make nine full batches and a last one of 6.
  std::vector<cv::Mat> frames(batch);
  for (int first = 0; first < options.frames; first += batch) {
    const int count = std::min(batch, options.frames - first);
    // Each index writes only its own frames[i], so the threads need no lock among themselves. They
    // do share the renderer, so render must remain callable from several threads at once.
    cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& range) {
      for (int i = range.start; i < range.end; ++i) {
        // The frame must have its final size and type before the tiles are copied: copyTo writes
        // into the rectangle in place only when both match, and would otherwise allocate a
        // separate image. From the second batch on, create keeps the existing memory.
        frames[i].create(frameSize, CV_8UC3);
        for (int view = 0; view < 3; ++view) {
          // For first = 16, i = 2 and view = 1 this takes camera 55, the centre view of frame 18.
          renderer.render(all[(first + i) * 3 + view], options.size)
              .image.copyTo(frames[i](cv::Rect(view * options.size.width, 0, options.size.width,
                                               options.size.height)));
        }
      }
    });
    // parallel_for_ returns only when the whole batch is done, so a single thread feeds the writer
    // here, in frame order.
    for (int i = 0; i < count; ++i) writer.write(frames[i]);
  }
  // Closes the video before success is reported below.
  writer.release();

  std::ofstream scene(options.outDir + "/scene.txt", std::ios::binary);
  scene << common::format(
      "video %s frames %d fps %.3f sway %.3f step %.3f elevation %.3f size %dx%d distance %.3f "
      "seed %u\n",
      options.video.c_str(), options.frames, options.fps, options.sway, options.step,
      options.elevation, options.size.width, options.size.height, options.distance, options.seed);
  scene << "texture " << (options.texture.empty() ? "procedural" : options.texture) << "\n";
  common::writeLine(common::format("scenegen: %d frames of three views in %s", options.frames,
                                   options.video.c_str()));
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  std::error_code error;
  // The error_code overload reports failure without throwing. The code itself is not examined,
  // since the check that follows asks what matters: whether the directory is there, newly made or
  // not.
  std::filesystem::create_directories(options.outDir, error);
  if (!std::filesystem::is_directory(options.outDir)) fail("cannot create " + options.outDir);

  // One seed drives both the terrain and the procedural texture, so the same number repeats the
  // whole scene.
  const scenegen::Terrain terrain(options.seed);
  const cv::Size textureSize(1024, 768);  // the terrain's 4:3 rectangle
  cv::Mat texture;
  if (options.texture.empty()) {
    texture = scenegen::proceduralTexture(options.seed, textureSize);
  } else {
    const cv::Mat photo = cv::imread(options.texture, cv::IMREAD_COLOR);
    // imread reports a failure as an empty image, not as an exception.
    if (photo.empty()) fail("cannot read the texture " + options.texture);
    // The photo is stretched to 4:3 whatever its shape, so a square one appears wider on the
    // terrain.
    cv::resize(photo, texture, textureSize, 0, 0, cv::INTER_AREA);
    // Pure blue marks the background in the views, so a pure blue texel is moved one level of
    // green away. This must follow the resizing, whose averaging could produce that colour anew.
    texture.setTo(cv::Scalar(255, 1, 0), texture == cv::Scalar(255, 0, 0));
  }

  const scenegen::Renderer renderer(terrain, texture);
  if (!options.video.empty()) {
    writeVideo(options, renderer);
    return 0;
  }
  std::vector<scenegen::Camera> cameras = cameraRow(options, 0.0);
  // All cameras are fitted together before the first rendering, and the same list later serves
  // writeTruth. Changing a camera in between would separate the truth from the images.
  renderer.fitCameras(cameras, options.size, options.fill);

  std::vector<scenegen::RenderedView> views;
  for (int k = 0; k < options.views; ++k) {
    // Every view is kept after its image is saved, because writeTruth needs the mask and world
    // points of the centre views.
    views.push_back(renderer.render(cameras[k], options.size));
    const std::string path = numbered(options.outDir, "view", k, ".png");
    if (!cv::imwrite(path, views.back().image)) fail("cannot write " + path);
  }
  // Five views give k = 0, 1 and 2. The first and last views never act as a centre and so get no
  // truth file.
  for (int k = 0; k + 2 < options.views; ++k) {
    writeTruth(options.outDir, k, cameras, views[k + 1], options.size);
  }

  std::ofstream scene(options.outDir + "/scene.txt", std::ios::binary);
  scene << common::format("views %d step %.3f elevation %.3f size %dx%d distance %.3f seed %u\n",
                          options.views, options.step, options.elevation, options.size.width,
                          options.size.height, options.distance, options.seed);
  scene << "texture " << (options.texture.empty() ? "procedural" : options.texture) << "\n";
  for (int k = 0; k + 2 < options.views; ++k) {
    // The file names are spelled out here and must follow the pattern that numbered() gives the
    // files themselves.
    scene << common::format(
        "reconstruction %d: view_%02d.png view_%02d.png view_%02d.png truth_%02d.txt\n", k, k,
        k + 1, k + 2, k);
  }
  common::writeLine(common::format("scenegen: %d views and %d reconstructions in %s", options.views,
                                   options.views - 2, options.outDir.c_str()));
  return 0;
}
