/*
 * Turns source settings into a reader that gives sets of three matching views, from cameras, video
 * files, pipelines, image folders or list files. openSetReader picks the reader by source kind:
 * CaptureSetReader pulls frames from OpenCV captures, FileSetReader loads path triples, and a
 * reader is handed out after its open has succeeded. Both pass what they read to acceptFrames,
 * which converts the views to 8-bit BGR and holds them to the one size in m_viewSize. Failures
 * travel as text: a reader leaves it in m_error, and the opening functions copy it to their
 * caller.
 */
#include "imagesource/SetReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

#ifdef IMAGESOURCE_PARSES_PIPELINES
#include <gst/gst.h>
#endif

namespace fs = std::filesystem;

namespace imagesource {

namespace {

std::string sizeText(const cv::Size& size) {
  return std::to_string(size.width) + " x " + std::to_string(size.height);
}

std::string rateText(double rate) {
  std::ostringstream text;
  text << rate;
  return text.str();
}

std::string viewName(int view) { return "view " + std::to_string(view); }

template <typename T, typename Text>
std::string listText(const std::vector<T>& values, Text text) {
  std::string joined;
  for (const T& value : values) joined += (joined.empty() ? "" : ", ") + text(value);
  return joined;
}

// Frames of any depth and channel count as 8-bit BGR; empty stays empty.
cv::Mat asBgr(const cv::Mat& frame) {
  if (frame.empty()) return frame;
  // Copies the header, not the pixels: a frame that is already 8-bit BGR comes back sharing its
  // memory with the input.
  cv::Mat bytes = frame;
  if (frame.depth() != CV_8U) {
    // 65535 / 257 is 255, so the full 16-bit range lands on the full 8-bit range. Other depths are
    // not scaled; convertTo rounds and clamps them to 0..255.
    const double scale = frame.depth() == CV_16U ? 1.0 / 257 : 1.0;
    frame.convertTo(bytes, CV_8U, scale);
  }
  if (bytes.channels() == 3) return bytes;
  cv::Mat bgr;
  cv::cvtColor(bytes, bgr, bytes.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
  return bgr;
}

// The digits of text[begin, end) without leading zeros.
std::string numberDigits(const std::string& text, size_t begin, size_t end) {
  while (begin + 1 < end && text[begin] == '0') ++begin;
  // The loop stops one short of the end, so a run of zeros keeps its last digit: "007" gives "7"
  // and "000" gives "0".
  return text.substr(begin, end - begin);
}

// The cast is needed because isdigit is undefined for negative values, which a plain char above
// 127 can have.
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Names with numbers in number order: "view2.png" before "view10.png".
bool naturalLess(const std::string& a, const std::string& b) {
  // Walks both names together, comparing a run of digits as one number wherever both have one and
  // single characters elsewhere.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      size_t endA = i, endB = j;
      while (endA < a.size() && isDigit(a[endA])) ++endA;
      while (endB < b.size() && isDigit(b[endB])) ++endB;
      const std::string numberA = numberDigits(a, i, endA);
      const std::string numberB = numberDigits(b, j, endB);
      // Without leading zeros the longer number is the larger, so "2" sorts before "10". Comparing
      // text instead of converting it means a long run of digits cannot overflow.
      if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
      if (numberA != numberB) return numberA < numberB;
      // Equal numbers may differ in length, as "02" and "2" do, so each index jumps to the end of
      // its own run. Names that differ just in such zeros count as equal.
      i = endA;
      j = endB;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  // One name has run out; the one with less left over sorts first, so "view" comes before "view2".
  return a.size() - i < b.size() - j;
}

bool isImageFile(const fs::path& path) {
  static const char* const kExtensions[] = {".png", ".jpg", ".jpeg", ".bmp", ".tif", ".tiff",
                                            ".ppm", ".pgm", ".pnm",  ".webp", ".jp2", ".sr",
                                            ".ras", ".pbm", ".pfm",  ".hdr", ".exr"};
  std::string extension = path.extension().string();
  // Lower case first, so "A.PNG" matches ".png".
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* known : kExtensions)
    if (extension == known) return true;
  return false;
}

// OpenCV starts a pipeline that names an element GStreamer does not have as far as it goes
// and then waits for ever for it to play; GStreamer's parser, told to fail on any error,
// refuses it first and says why.
bool pipelineParses(const std::string& pipeline, std::string& why) {
#ifdef IMAGESOURCE_PARSES_PIPELINES
  // The parser needs GStreamer initialised, and this can run before OpenCV has done so.
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  GError* error = nullptr;
  GstElement* parsed =
      gst_parse_launch_full(pipeline.c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &error);
  // The parsed pipeline was just a test and is never played; the capture builds its own from the
  // same text.
  if (parsed != nullptr) gst_object_unref(parsed);
  if (error == nullptr) return parsed != nullptr;
  // Copied into the caller's string before the error that owns the message is freed.
  why = error->message;
  g_error_free(error);
  return false;
#else
  (void)pipeline;
  (void)why;
  // Built without the parser, every pipeline passes here and it is left to the capture to refuse
  // it.
  return true;
#endif
}

// The log level holds for the whole process, so OpenCV calls made elsewhere in the program fall
// silent too.
void quietVideoLibrary() {
  // The library's own warnings (positions it cannot query and the like) would bury the
  // lines of this program; its errors still show.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
}

}  // namespace

// Checks a set in two steps, first that every view decoded, then that the sizes agree. Problems
// are gathered over all views, one line each in m_corruption, so a single call reports every bad
// view. Both corruption fields start afresh on each call and describe the latest set.
ReadStatus SetReader::acceptFrames(RawSet& set, const std::array<std::string, kViews>& names) {
  m_corruption.clear();
  m_corruptFrames = 0;
  for (int v = 0; v < kViews; ++v) {
    set.views[v] = asBgr(set.views[v]);
    if (set.views[v].empty()) {
      m_corruption += (m_corruption.empty() ? "" : "\n") + names[v] + " does not decode";
      ++m_corruptFrames;
    }
  }
  // Returning before the sizes are looked at keeps an empty view from being compared or from
  // setting m_viewSize.
  if (m_corruptFrames > 0) return ReadStatus::kCorrupt;

  const cv::Size first = set.views[0].size();
  const bool oneSize = set.views[1].size() == first && set.views[2].size() == first;
  // With no size known yet, the first fully decoded set decides it. If its views disagree there is
  // no size to hold the others to, so the source fails as a whole; once m_viewSize stands, a wrong
  // size merely spoils that one set.
  if (m_viewSize.empty()) {
    if (!oneSize) {
      m_error = "the views differ in size: " + sizeText(set.views[0].size()) + ", " +
                sizeText(set.views[1].size()) + ", " + sizeText(set.views[2].size()) +
                "; the three views must be of one size";
      return ReadStatus::kFailed;
    }
    m_viewSize = first;
    return ReadStatus::kSet;
  }
  // With m_viewSize at 1280 x 720, a set holding one view of 640 x 480 gives one line of text, a
  // count of 1 and kCorrupt.
  for (int v = 0; v < kViews; ++v) {
    if (set.views[v].size() != m_viewSize) {
      m_corruption += (m_corruption.empty() ? "" : "\n") + names[v] + " is " +
                      sizeText(set.views[v].size()) + ", not " + sizeText(m_viewSize);
      ++m_corruptFrames;
    }
  }
  return m_corruptFrames > 0 ? ReadStatus::kCorrupt : ReadStatus::kSet;
}

namespace {

// Cameras, video files and pipelines: one capture a view, or one side-by-side video that
// holds all three. Every read grabs from all captures first and decodes afterwards, so
// the views of a set are taken as close together as the sources allow.
class CaptureSetReader : public SetReader {
 public:
  explicit CaptureSetReader(const SourceSettings& settings) : m_settings(settings) {}

  // The order matters: the agreement check asks the opened captures for their properties, and
  // skipping frames needs all of them open. The first failure stops the rest and its text stays in
  // m_error.
  bool open() {
    // Clearing before resizing destroys earlier captures, which releases their devices and files
    // before they are opened again.
    m_captures.clear();
    m_captures.resize(m_settings.locations.size());
    for (size_t v = 0; v < m_captures.size(); ++v)
      if (!openCapture(static_cast<int>(v))) return false;
    if (!checkViewsAgree()) return false;
    return skipToStartFrame();
  }

  ReadStatus read(RawSet& set) override {
    std::array<CaptureClock::time_point, kViews> grabbed;
    for (size_t v = 0; v < m_captures.size(); ++v) {
      if (!m_captures[v].grab()) {
        // The first capture to run out ends the source for all views, since no full set can
        // follow. Videos of 100, 100 and 98 frames give 98 sets from start frame 0. A camera has
        // no end, so there the same event is a failure.
        if (m_settings.kind != SourceKind::kDevices) return ReadStatus::kEnd;
        m_error = "camera device " + m_settings.locations[v] + " (" +
                  viewName(static_cast<int>(v)) +
                  ") stopped giving frames; check its cable, then deactivate and activate";
        return ReadStatus::kFailed;
      }
      // Taken right after the grab and before any decoding, so the time spent decoding the views
      // does not shift it.
      grabbed[v] = CaptureClock::now();
    }
    // Counts from 1 and includes skipped frames: with a start frame of 10 the first set read is
    // frame 11 in the messages.
    ++m_frame;
    std::array<std::string, kViews> names;
    if (m_settings.kind == SourceKind::kSideBySide) {
      cv::Mat frame;
      m_captures[0].retrieve(frame);
      frame = asBgr(frame);
      // A frame that failed to decode has 0 columns, so this test catches it along with frames too
      // narrow to split. It is handled here because acceptFrames would count three bad views.
      if (frame.cols < kViews) {
        // One frame holds the three views: it counts once.
        m_corruption = "frame " + std::to_string(m_frame) + " of " + m_settings.locations[0] +
                       " does not decode";
        m_corruptFrames = 1;
        return ReadStatus::kCorrupt;
      }
      splitSideBySide(frame, set);
      for (int v = 0; v < kViews; ++v) {
        // All three views come from one grab of one capture, so they share its time.
        set.captureTimes[v] = grabbed[0];
        names[v] = "frame " + std::to_string(m_frame) + " of " + m_settings.locations[0];
      }
    } else {
      for (int v = 0; v < kViews; ++v) {
        // A caller may pass the same set again. Released first, a view whose retrieve fails stays
        // empty and is reported by acceptFrames, instead of showing the previous set's picture.
        set.views[v].release();
        m_captures[v].retrieve(set.views[v]);
        set.captureTimes[v] = grabbed[v];
        names[v] = "frame " + std::to_string(m_frame) + " of " + viewName(v) + " (" +
                   m_settings.locations[v] + ")";
      }
    }
    return acceptFrames(set, names);
  }

  // Opens the sources afresh instead of seeking back, so the checks run again and the start frames
  // are skipped again.
  bool restart() override {
    m_captures.clear();
    return open();
  }

 private:
  bool fail(const std::string& error) {
    m_error = error;
    return false;
  }

  // Opens the capture of one view. The likely causes of failure are tested one by one, so that the
  // message can name the cause instead of just saying that opening failed.
  bool openCapture(int view) {
    const std::string& location = m_settings.locations[view];
    cv::VideoCapture& capture = m_captures[view];
    const std::string where = " (" + viewName(view) + ")";
    switch (m_settings.kind) {
      case SourceKind::kDevices: {
        struct stat info;
        // stat follows symbolic links, so a link that points to a camera device is accepted as
        // well.
        if (stat(location.c_str(), &info) != 0)
          return fail("no camera device " + location + where + "; set locations to devices "
                      "that exist (" + devicesText() + ")");
        if (!S_ISCHR(info.st_mode))
          return fail(location + where + " is not a camera device; set locations to " +
                      "devices such as /dev/video0");
        // Naming the backend keeps OpenCV from trying others on the same path.
        if (!capture.open(location, cv::CAP_V4L2))
          return fail("camera device " + location + where +
                      " does not open: busy with another program, or not a video capture device");
        // Asked after opening: the driver takes the nearest it offers, and what it took is
        // read back below.
        capture.set(cv::CAP_PROP_FRAME_WIDTH, m_settings.deviceWidth);
        capture.set(cv::CAP_PROP_FRAME_HEIGHT, m_settings.deviceHeight);
        capture.set(cv::CAP_PROP_FPS, m_settings.deviceRate);
        // A device another program streams from opens, but gives no frame.
        if (!capture.grab())
          return fail("camera device " + location + where +
                      " gives no frames: busy with another program, or not streaming");
        // The frame grabbed as a test is not retrieved; the sets begin with later frames.
        return true;
      }
      case SourceKind::kVideos:
      case SourceKind::kSideBySide: {
        const std::string what = m_settings.kind == SourceKind::kVideos
                                     ? "video file " + location + where
                                     : "side-by-side video " + location;
        if (!fs::is_regular_file(location)) return fail(what + " does not exist");
        if (!capture.open(location, cv::CAP_FFMPEG))
          return fail(what + " does not open: not a container and codec this machine reads");
        return true;
      }
      case SourceKind::kPipelines: {
        if (!cv::videoio_registry::hasBackend(cv::CAP_GSTREAMER))
          return fail("this machine's OpenCV has no GStreamer backend; pipelines cannot be read");
        // The frames leave the pipeline as BGR through an appsink; a pipeline that does
        // not end in one gets that ending.
        const std::string pipeline =
            location.find("appsink") != std::string::npos
                ? location
                : location + " ! videoconvert ! video/x-raw,format=BGR ! appsink";
        std::string why;
        // The text parsed is the one opened below, ending included: "videotestsrc" is tested as
        // "videotestsrc ! videoconvert ! video/x-raw,format=BGR ! appsink".
        if (!pipelineParses(pipeline, why))
          return fail("pipeline" + where + " does not open (" + why + "): " + pipeline);
        if (!capture.open(pipeline, cv::CAP_GSTREAMER))
          return fail("pipeline" + where + " does not open: " + pipeline);
        return true;
      }
      // openSetReader gives folders and lists to FileSetReader; a kind without a case above is
      // refused here instead of leaving a capture unopened.
      default:
        return fail("not a capture source");
    }
  }

  // Compares what the captures report before any set is read, and sets m_rate, m_viewSize and the
  // description from it. The single capture of a side-by-side video agrees with itself, so there
  // just the width is tested.
  bool checkViewsAgree() {
    std::vector<cv::Size> sizes;
    std::vector<double> rates;
    for (cv::VideoCapture& capture : m_captures) {
      sizes.emplace_back(static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH)),
                         static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT)));
      rates.push_back(capture.get(cv::CAP_PROP_FPS));
    }
    // One source that does not report its size makes all sizes count as unknown. The comparison is
    // then left to acceptFrames, which sees real frames.
    const bool sizesKnown = std::all_of(sizes.begin(), sizes.end(),
                                        [](const cv::Size& size) { return !size.empty(); });
    if (sizesKnown && std::any_of(sizes.begin(), sizes.end(),
                                  [&](const cv::Size& size) { return size != sizes[0]; }))
      return fail("the views differ in size: " + listText(sizes, sizeText) +
                  "; the three views must be of one size");
    const auto [lowest, highest] = std::minmax_element(rates.begin(), rates.end());
    // Rates may differ by up to one percent: 29.97 beside 30 passes, since 29.97 * 1.01 is about
    // 30.27, while 25 beside 30 is refused. A lowest rate of 0 means that some source does not
    // tell its rate, and the test is skipped.
    if (*lowest > 0 && *highest > *lowest * 1.01)
      return fail("the views differ in frame rate: " + listText(rates, rateText) +
                  " frames a second; the three views must have one rate");
    m_rate = *lowest > 0 ? *lowest : 0;

    // Emptied first, so that after a restart a source of unknown size takes its size from the next
    // good set and not from the last run.
    m_viewSize = cv::Size();
    if (sizesKnown) {
      m_viewSize = sizes[0];
      if (m_settings.kind == SourceKind::kSideBySide) {
        if (m_viewSize.width < kViews)
          return fail("side-by-side video " + m_settings.locations[0] + " is too narrow for " +
                      "three views");
        // Must divide as splitSideBySide does, or every set would be found to have the wrong size.
        // A width of 1922 gives views of 640.
        m_viewSize.width /= kViews;
      }
    }
    describe();
    return true;
  }

  void describe() {
    // Indexed by the numeric value of the source kind, so the order here has to follow that of the
    // enum.
    static const char* const kWhat[] = {"camera devices", "video files", "side-by-side video",
                                        "", "", "pipelines"};
    std::string text = kWhat[static_cast<int>(m_settings.kind)] + std::string(" ");
    for (size_t v = 0; v < m_settings.locations.size(); ++v)
      text += (v == 0 ? "" : " | ") + m_settings.locations[v];
    if (!m_viewSize.empty()) text += ", views of " + sizeText(m_viewSize);
    if (m_rate > 0) text += " at " + rateText(m_rate) + " frames a second";
    const cv::Size asked(m_settings.deviceWidth, m_settings.deviceHeight);
    // A driver may settle on something other than what was asked; the description then shows both.
    // A rate within 0.01 counts as granted, so 29.97 for an asked 30 is shown.
    if (m_settings.kind == SourceKind::kDevices &&
        (m_viewSize != asked || std::abs(m_rate - m_settings.deviceRate) > 0.01)) {
      text += " (asked " + sizeText(asked) + " at " + rateText(m_settings.deviceRate) + ")";
    }
    m_description = text;
  }

  // Leaves every capture so that the next grab gives the frame numbered startFrame, counted from
  // 0.
  bool skipToStartFrame() {
    m_frame = 0;
    // Files tell their length, so a start frame at or past the end is refused here rather
    // than found at the first read.
    const bool files = m_settings.kind == SourceKind::kVideos ||
                       m_settings.kind == SourceKind::kSideBySide;
    for (cv::VideoCapture& capture : m_captures) {
      const double frames = capture.get(cv::CAP_PROP_FRAME_COUNT);
      // Frames count from 0, so a source of 100 frames accepts start frames up to 99. A count of 0
      // or less tells nothing, and the loop below has to find the end by itself.
      if (files && frames > 0 && m_settings.startFrame >= frames)
        return fail("start_frame " + std::to_string(m_settings.startFrame) +
                    " is past the end of the source, which has " +
                    std::to_string(static_cast<long>(frames)) + " frames");
    }
    // Grabs frame by frame instead of seeking, which works for cameras and pipelines too and moves
    // all views on together. Nothing is retrieved, so no time goes into converting skipped frames.
    for (int frame = 0; frame < m_settings.startFrame; ++frame) {
      for (cv::VideoCapture& capture : m_captures) {
        if (!capture.grab())
          return fail("start_frame " + std::to_string(m_settings.startFrame) +
                      " is past the end of the source, which has " + std::to_string(frame) +
                      " frames");
      }
      ++m_frame;
    }
    return true;
  }

  static void splitSideBySide(const cv::Mat& frame, RawSet& set) {
    for (int v = 0; v < kViews; ++v) {
      const int width = frame.cols / kViews;
      // The rectangle alone would share the wide frame's pixels; the clone gives each view memory
      // of its own. At 1922 columns the views start at 0, 640 and 1280, and the last two columns
      // are dropped.
      set.views[v] = frame(cv::Rect(v * width, 0, width, frame.rows)).clone();
    }
  }

  // Lists the camera devices found at this moment, for the message about a missing one.
  static std::string devicesText() {
    const std::vector<std::string> devices = cameraDevices();
    if (devices.empty()) return "this machine has none";
    std::string text;
    for (const std::string& device : devices) text += (text.empty() ? "" : ", ") + device;
    return text;
  }

  SourceSettings m_settings;
  // One capture for each location, indexed by view; a side-by-side video has a single one at index
  // 0.
  std::vector<cv::VideoCapture> m_captures;
  int m_frame = 0;  // frames grabbed of each view since the source opened
};

// Folders of numbered images and list files: a list of path triples read by imread.
class FileSetReader : public SetReader {
 public:
  FileSetReader(std::vector<std::array<std::string, kViews>> triples, int startFrame,
                std::string description)
      : m_triples(std::move(triples)), m_startFrame(startFrame) {
    m_description = std::move(description);
  }

  bool open() {
    // The cast turns a negative start frame into a huge number, so it is refused here as well. An
    // empty list is refused for any start frame.
    if (static_cast<size_t>(m_startFrame) >= m_triples.size()) {
      m_error = "start_frame " + std::to_string(m_startFrame) +
                " is past the end of the source, which has " + std::to_string(m_triples.size()) +
                " sets";
      return false;
    }
    m_next = static_cast<size_t>(m_startFrame);
    // The first set tells the size of the views, and views of different sizes are found
    // before anything is sent.
    RawSet first;
    // This set is read for its size and thrown away. m_next does not move, so the first read gives
    // the same set again.
    readTriple(m_triples[m_next], first);
    // A first set that does not decode is no reason to refuse the source: read will report it as
    // corrupt, and m_viewSize stays empty until a good set comes.
    if (acceptFrames(first, m_triples[m_next]) == ReadStatus::kFailed) return false;
    if (!m_viewSize.empty()) m_description += ", views of " + sizeText(m_viewSize);
    return true;
  }

  ReadStatus read(RawSet& set) override {
    if (m_next >= m_triples.size()) return ReadStatus::kEnd;
    // Moves on before the set is judged, so a corrupt set is passed over by the next call and not
    // read for ever.
    const std::array<std::string, kViews>& triple = m_triples[m_next++];
    readTriple(triple, set);
    return acceptFrames(set, triple);
  }

  // Nothing needs reopening, as the images are loaded one set at a time. m_viewSize is kept, so
  // the next round is held to the same size.
  bool restart() override {
    m_next = static_cast<size_t>(m_startFrame);
    return true;
  }

 private:
  static void readTriple(const std::array<std::string, kViews>& triple, RawSet& set) {
    for (int v = 0; v < kViews; ++v) {
      // imread gives an empty image for a file that is missing or unreadable; acceptFrames turns
      // that into a line naming the path.
      set.views[v] = cv::imread(triple[v], cv::IMREAD_COLOR);
      // The time of loading, not the time at which the picture was taken.
      set.captureTimes[v] = CaptureClock::now();
    }
  }

  std::vector<std::array<std::string, kViews>> m_triples;
  int m_startFrame;
  // Index of the triple that the next read loads; equal to the number of triples at the end.
  size_t m_next = 0;
};

bool listFolder(const std::string& folder, int view, std::vector<std::string>& images,
                std::string& error) {
  const std::string where = "folder " + folder + " (" + viewName(view) + ")";
  // With an error code the file system calls report failure here instead of throwing out of the
  // open.
  std::error_code failure;
  if (!fs::is_directory(folder, failure)) {
    error = where + " does not exist";
    return false;
  }
  for (fs::directory_iterator entry(folder, failure), end; !failure && entry != end;
       entry.increment(failure)) {
    if (isImageFile(entry->path())) images.push_back(entry->path().filename().string());
  }
  // Tested before the list is used: a folder that failed halfway would leave a short list, and
  // images would pair up wrongly.
  if (failure) {
    error = where + " cannot be read: " + failure.message();
    return false;
  }
  if (images.empty()) {
    error = where + " holds no images";
    return false;
  }
  // A folder is listed in no particular order, and the position after sorting decides which set an
  // image belongs to.
  std::sort(images.begin(), images.end(), naturalLess);
  for (std::string& image : images) image = (fs::path(folder) / image).string();
  return true;
}

std::unique_ptr<SetReader> openFolders(const SourceSettings& settings, std::string& error) {
  std::array<std::vector<std::string>, kViews> images;
  for (int v = 0; v < kViews; ++v)
    if (!listFolder(settings.locations[v], v, images[v], error)) return nullptr;
  // Images are paired by position and not by name, so with one missing there is no telling which
  // sets are still right.
  if (images[1].size() != images[0].size() || images[2].size() != images[0].size()) {
    error = "the view folders hold different numbers of images: " +
            std::to_string(images[0].size()) + ", " + std::to_string(images[1].size()) + ", " +
            std::to_string(images[2].size()) + "; each set needs one image of every view";
    return nullptr;
  }
  std::vector<std::array<std::string, kViews>> triples(images[0].size());
  for (size_t k = 0; k < triples.size(); ++k)
    triples[k] = {images[0][k], images[1][k], images[2][k]};
  auto reader = std::make_unique<FileSetReader>(
      std::move(triples), settings.startFrame,
      "folders " + settings.locations[0] + " | " + settings.locations[1] + " | " +
          settings.locations[2] + ", " + std::to_string(images[0].size()) + " sets");
  if (!reader->open()) {
    error = reader->error();
    return nullptr;
  }
  return reader;
}

// A line names three images, separated by '|' or else by blanks; relative paths are
// taken from the list file's folder. Empty lines and lines beginning with '#' are skipped.
std::unique_ptr<SetReader> openList(const SourceSettings& settings, std::string& error) {
  const std::string& path = settings.locations[0];
  std::ifstream list(path);
  // Opening a directory as a stream can succeed on Linux, so the kind of file is tested as well.
  if (!fs::is_regular_file(path) || !list) {
    error = "list file " + path + " does not open";
    return nullptr;
  }
  const fs::path base = fs::path(path).parent_path();
  std::vector<std::array<std::string, kViews>> triples;
  std::string line;
  // Counts skipped lines too, so the number in an error is the one an editor shows.
  for (int number = 1; std::getline(list, line); ++number) {
    // getline leaves the carriage return of Windows line endings, which would otherwise become
    // part of the last name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string::size_type first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::vector<std::string> names;
    // The bar lets names contain blanks; a line without one is cut at every blank.
    if (line.find('|') != std::string::npos) {
      names = splitLocations(line);
    } else {
      std::istringstream words(line);
      for (std::string word; words >> word;) names.push_back(word);
    }
    if (names.size() != kViews) {
      error = "list file " + path + " line " + std::to_string(number) + " names " +
              std::to_string(names.size()) +
              " images; a line names three (view 0, centre view 1, view 2)";
      return nullptr;
    }
    std::array<std::string, kViews> triple;
    for (int v = 0; v < kViews; ++v) {
      const fs::path image(names[v]);
      // In a list at /data/list.txt, "a/1.png" becomes "/data/a/1.png".
      triple[v] = image.is_absolute() ? image.string() : (base / image).string();
    }
    triples.push_back(triple);
  }
  if (triples.empty()) {
    error = "list file " + path + " names no image sets";
    return nullptr;
  }
  // Taken before triples is moved into the reader.
  const size_t count = triples.size();
  auto reader = std::make_unique<FileSetReader>(
      std::move(triples), settings.startFrame,
      "list file " + path + ", " + std::to_string(count) + " sets");
  if (!reader->open()) {
    error = reader->error();
    return nullptr;
  }
  return reader;
}

}  // namespace

// Finds entries of /dev by name alone, without opening them. If /dev cannot be read, the result
// holds what was found so far, with no error.
std::vector<std::string> cameraDevices() {
  std::vector<std::string> devices;
  std::error_code failure;
  for (fs::directory_iterator entry("/dev", failure), end; !failure && entry != end;
       entry.increment(failure)) {
    const std::string name = entry->path().filename().string();
    // Takes "video0" and "video10" but neither "video" alone nor names with other characters after
    // it.
    if (name.compare(0, 5, "video") == 0 && name.size() > 5 &&
        std::all_of(name.begin() + 5, name.end(), isDigit))
      devices.push_back(entry->path().string());
  }
  std::sort(devices.begin(), devices.end(), naturalLess);
  return devices;
}

std::unique_ptr<SetReader> openSetReader(const SourceSettings& settings, std::string& error) {
  quietVideoLibrary();
  // The opening code below indexes locations by view without checking, so a wrong count has to
  // stop here.
  if (settings.locations.size() != locationCount(settings.kind)) {
    error = "wrong number of locations";
    return nullptr;
  }
  switch (settings.kind) {
    case SourceKind::kFolders:
      return openFolders(settings, error);
    case SourceKind::kList:
      return openList(settings, error);
    default: {
      auto reader = std::make_unique<CaptureSetReader>(settings);
      if (!reader->open()) {
        // Copied out now, because the reader holding the text is destroyed on return.
        error = reader->error();
        return nullptr;
      }
      return reader;
    }
  }
}

}  // namespace imagesource
