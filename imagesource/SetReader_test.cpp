// The source kinds read from small generated files and pipelines, and the bad inputs that
// must end in one line that says what to fix.
#include "imagesource/SetReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio/registry.hpp>

#include "imagesource/testing/SourceFiles.h"
#include "tests/testing/TestFiles.h"

namespace imagesource {
namespace {

using testing::frameOf;
using testing::writeImages;
using testing::writeVideo;

// The pipeline strings and the expected size messages below spell out 64 and 48 themselves, so a
// change here must be made there too.
const cv::Size kSize(64, 48);

// Options not passed here keep the defaults of SourceSettings, so loop is off and cameras are
// asked for 640 x 480 at 30.
SourceSettings settingsOf(SourceKind kind, std::vector<std::string> locations, int startFrame = 0) {
  SourceSettings settings;
  settings.kind = kind;
  settings.locations = std::move(locations);
  settings.startFrame = startFrame;
  return settings;
}

// A failed open is recorded with its error line, but the test runs on and gets null, so each
// caller asserts the reader before using it.
std::unique_ptr<SetReader> open(const SourceSettings& settings) {
  std::string error;
  std::unique_ptr<SetReader> reader = openSetReader(settings, error);
  EXPECT_TRUE(reader) << error;
  return reader;
}

// Reads to the end and returns the frame number of every set, after checking that the
// three views of a set are the views 0, 1 and 2 of one frame.
std::vector<int> readAll(SetReader& reader) {
  std::vector<int> frames;
  RawSet set;
  // The bound makes a reader that never reports kEnd fail instead of hanging. The end must come
  // within 100 reads, so a source can hold at most 99 sets.
  for (int guard = 0; guard < 100; ++guard) {
    const ReadStatus status = reader.read(set);
    if (status == ReadStatus::kEnd) return frames;
    // Both texts are printed because kFailed explains itself in error() and kCorrupt in
    // corruption(). Reading stops at either, as the views of such a set cannot be relied on.
    EXPECT_EQ(status, ReadStatus::kSet) << reader.error() << reader.corruption();
    if (status != ReadStatus::kSet) return frames;
    // View 0 sets the number the other views must match. If its colour does not decode as view 0,
    // the number is -1, which goes into the returned list and differs from the frames a caller
    // lists.
    const int frame = frameOf(set.views[0], 0);
    for (int view = 0; view < kViews; ++view) {
      EXPECT_EQ(set.views[view].type(), CV_8UC3);
      EXPECT_EQ(set.views[view].size(), reader.viewSize());
      EXPECT_EQ(frameOf(set.views[view], view), frame) << "view " << view;
    }
    frames.push_back(frame);
  }
  ADD_FAILURE() << "the source did not end";
  return frames;
}

// GoogleTest builds a new fixture object for each test, so dir is asked for anew each time. The
// helpers write view k under the name "view" plus k, which the list file test also spells out.
class SetReaderTest : public ::testing::Test {
 protected:
  std::string dir = testsupport::testDirectory();

  // Four images are 8.png, 9.png, 10.png and 11.png, holding frames 0 to 3. Sorted as text they
  // would be read as 2, 3, 0, 1.
  std::vector<std::string> folders(int count) {
    std::vector<std::string> paths;
    for (int view = 0; view < kViews; ++view) {
      paths.push_back(dir + "view" + std::to_string(view));
      // Numbered from 8, so that frame 2 is "10.png" and only the number puts it last.
      writeImages(paths.back(), view, count, kSize, 8, "");
    }
    return paths;
  }
  // All three files get the same rate and length, since views that differ in rate are refused on
  // opening.
  std::vector<std::string> videos(int count, double rate = 10) {
    std::vector<std::string> paths;
    for (int view = 0; view < kViews; ++view) {
      paths.push_back(dir + "view" + std::to_string(view) + ".avi");
      writeVideo(paths.back(), view, count, kSize, rate);
    }
    return paths;
  }
};

TEST_F(SetReaderTest, FoldersOfNumberedImagesInNumberOrderFromTheStartFrame) {
  const std::vector<std::string> views = folders(4);
  // The text file lies in view 1 only. Were it counted as an image, the folders would hold 4, 5
  // and 4 and the open would fail.
  testsupport::writeFile(views[1] + "/notes.txt", "not an image");
  std::unique_ptr<SetReader> reader = open(settingsOf(SourceKind::kFolders, views));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->viewSize(), kSize);
  EXPECT_EQ(readAll(*reader), (std::vector<int>{0, 1, 2, 3}));
  // The reader stands at its end here, so restart() has to make a finished source readable again.
  ASSERT_TRUE(reader->restart());
  EXPECT_EQ(readAll(*reader), (std::vector<int>{0, 1, 2, 3}));

  reader = open(settingsOf(SourceKind::kFolders, views, 2));
  ASSERT_TRUE(reader);
  EXPECT_EQ(readAll(*reader), (std::vector<int>{2, 3}));
  // Restarting goes back to the start frame and not to the first file: 8.png and 9.png stay
  // skipped, which leaves frames 2 and 3 again.
  ASSERT_TRUE(reader->restart());
  EXPECT_EQ(readAll(*reader), (std::vector<int>{2, 3}));
}

TEST_F(SetReaderTest, ListFileNamesTriplesRelativeToItsFolder) {
  const std::vector<std::string> views = folders(3);
  const std::string list = dir + "sets.txt";
  // Frame 2 first, then frame 0 with '|' between names, a comment and an empty line.
  testsupport::writeFile(list,
                         "# view 0, centre, view 2\n"
                         "view0/10.png view1/10.png\tview2/10.png\n"
                         "\n" +
                             views[0] + "/8.png | view1/8.png | view2/8.png\r\n");
  // The names mix separators (space, tab, '|'), a path that starts with dir and paths relative to
  // the list's folder, and a CRLF line end. File 10.png holds frame 10 - 8 = 2 and 8.png frame 0,
  // so the order 2, 0 shows that the list's own order is kept.
  std::unique_ptr<SetReader> reader = open(settingsOf(SourceKind::kList, {list}));
  ASSERT_TRUE(reader);
  EXPECT_EQ(readAll(*reader), (std::vector<int>{2, 0}));
}

TEST_F(SetReaderTest, ThreeVideosFromTheStartFrameWithTheirRate) {
  // The rate differs from the helper's default of 10 and is exact in binary, so rate() must really
  // come from the files.
  const std::vector<std::string> views = videos(5, 12.5);
  std::unique_ptr<SetReader> reader = open(settingsOf(SourceKind::kVideos, views));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->viewSize(), kSize);
  EXPECT_DOUBLE_EQ(reader->rate(), 12.5);
  EXPECT_EQ(readAll(*reader), (std::vector<int>{0, 1, 2, 3, 4}));
  ASSERT_TRUE(reader->restart()) << reader->error();
  EXPECT_EQ(readAll(*reader), (std::vector<int>{0, 1, 2, 3, 4}));

  // Skipping 3 of the 5 frames leaves frames 3 and 4.
  reader = open(settingsOf(SourceKind::kVideos, views, 3));
  ASSERT_TRUE(reader);
  EXPECT_EQ(readAll(*reader), (std::vector<int>{3, 4}));
}

TEST_F(SetReaderTest, OneVideoWithTheViewsSideBySide) {
  const std::string video = dir + "side.avi";
  testing::writeSideBySideVideo(video, 3, kSize, 10);
  // The file's frames are 192 x 48, yet viewSize() must be one third of that width. Since readAll
  // checks the colour of each view, thirds handed out in the wrong order would fail as well.
  std::unique_ptr<SetReader> reader = open(settingsOf(SourceKind::kSideBySide, {video}, 1));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->viewSize(), kSize);
  EXPECT_EQ(readAll(*reader), (std::vector<int>{1, 2}));
}

TEST_F(SetReaderTest, GStreamerPipelinesOfTestSources) {
  if (!cv::videoio_registry::hasBackend(cv::CAP_GSTREAMER))
    GTEST_SKIP() << "this machine's OpenCV has no GStreamer backend";
  std::vector<std::string> pipelines;
  for (int view = 0; view < kViews; ++view) {
    // Only frame 0's colour is used, because the test source repeats one flat colour. For view 0
    // the BGR colour 40, 20, 128 becomes 0xff801428.
    const cv::Scalar colour = testing::frameColour(view, 0);
    // A flat colour as 0xAARRGGBB; the appsink ending is added by the reader for view 0.
    const unsigned argb = 0xff000000u | static_cast<unsigned>(colour[2]) << 16 |
                          static_cast<unsigned>(colour[1]) << 8 |
                          static_cast<unsigned>(colour[0]);
    // num-buffers=4 makes the stream end, without which readAll would run into its bound. Views 1
    // and 2 bring their own appsink ending, so both a complete and an unfinished pipeline are
    // opened.
    pipelines.push_back("videotestsrc num-buffers=4 pattern=solid-color foreground-color=" +
                        std::to_string(argb) + " ! video/x-raw,width=64,height=48,framerate=30/1" +
                        (view == 0 ? "" : " ! videoconvert ! video/x-raw,format=BGR ! appsink"));
  }
  std::unique_ptr<SetReader> reader = open(settingsOf(SourceKind::kPipelines, pipelines, 1));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->viewSize(), kSize);
  EXPECT_EQ(readAll(*reader), (std::vector<int>{0, 0, 0}));  // 4 buffers, the first skipped
  ASSERT_TRUE(reader->restart()) << reader->error();
  // A restart has to run the pipelines anew and skip the first buffer again: 4 - 1 = 3 sets.
  EXPECT_EQ(readAll(*reader).size(), 3u);
}

TEST_F(SetReaderTest, CameraDevicesWhereTheMachineHasThem) {
  const std::vector<std::string> devices = cameraDevices();
  if (devices.empty()) GTEST_SKIP() << "no /dev/video* camera device on this machine";
  std::vector<std::string> three;
  // With fewer than three cameras the last one is repeated: two devices give 0, 1, 1 and a single
  // one gives 0, 0, 0.
  for (size_t k = 0; k < kViews; ++k) three.push_back(devices[std::min(k, devices.size() - 1)]);
  std::string error;
  // openSetReader is called directly because a refusal is an accepted outcome here, while open()
  // would record it as a failure.
  std::unique_ptr<SetReader> reader =
      openSetReader(settingsOf(SourceKind::kDevices, three), error);
  if (!reader) {
    // One camera opened three times is busy after the first.
    EXPECT_NE(error.find("busy"), std::string::npos) << error;
    return;
  }
  // One set is enough, as a live camera does not end, and its picture is unknown, so no colours
  // are checked.
  RawSet set;
  EXPECT_EQ(reader->read(set), ReadStatus::kSet) << reader->error();
}

// A corrupt frame skips its set and is counted; a frame of another size than the views
// had counts the same way; the sets around them are read.
TEST_F(SetReaderTest, CorruptFramesSkipTheirSet) {
  const std::vector<std::string> views = folders(4);
  // This replaces frame 1 of view 1 with a file that starts with the PNG signature but has no
  // valid content after it, so it is listed as an image and fails only in decoding.
  testsupport::writeFile(views[1] + "/9.png", "\x89PNG\r\n\x1a\n broken");
  // Frame 2 of view 2 decodes well but is 32 x 24. The first set has fixed the size at 64 x 48 by
  // then.
  cv::imwrite(views[2] + "/10.png", cv::Mat(cv::Size(32, 24), CV_8UC3, cv::Scalar(1, 2, 3)));
  std::unique_ptr<SetReader> reader = open(settingsOf(SourceKind::kFolders, views));
  ASSERT_TRUE(reader);
  RawSet set;
  EXPECT_EQ(reader->read(set), ReadStatus::kSet);
  EXPECT_EQ(reader->read(set), ReadStatus::kCorrupt);
  EXPECT_EQ(reader->corruptFramesOfLastRead(), 1);
  EXPECT_EQ(reader->corruption(), views[1] + "/9.png does not decode");
  EXPECT_EQ(reader->read(set), ReadStatus::kCorrupt);
  EXPECT_EQ(reader->corruption(), views[2] + "/10.png is 32 x 24, not 64 x 48");
  // The fourth read must give frame 3 in the view whose file was broken: a skipped set moves all
  // views on together, so they stay in step.
  EXPECT_EQ(reader->read(set), ReadStatus::kSet);
  EXPECT_EQ(frameOf(set.views[1], 1), 3);
  EXPECT_EQ(reader->read(set), ReadStatus::kEnd);
}

// One refused source and the message it must give. The '@' stands in because the table is filled
// before a test has its directory.
struct BadSource {
  const char* name;
  SourceKind kind;
  // Locations, "@" standing for the test's directory.
  std::vector<std::string> locations;
  int startFrame;
  const char* error;  // the line or how it begins, "@" standing for the test's directory
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadSource. Without it a failing case is shown as raw bytes instead of its name.
void PrintTo(const BadSource& source, std::ostream* out) { *out << source.name; }

// Takes dir from SetReaderTest and the case from WithParamInterface, which is what gives the
// TEST_P body its GetParam().
class BadSourceTest : public SetReaderTest, public ::testing::WithParamInterface<BadSource> {
 protected:
  std::string resolved(std::string text) {
    // Each search starts from the beginning of the text again, so the loop ends only if dir itself
    // holds no '@'.
    for (std::string::size_type at; (at = text.find('@')) != std::string::npos;)
      text.replace(at, 1, dir);
    return text;
  }
};

// The files the cases name: good sources of 3 frames (videos a, b, c, folders a, b, c),
// and sources that differ from them.
TEST_P(BadSourceTest, OpensNotAndSaysWhy) {
  // View 0 gives a.avi and folder a, view 1 b and view 2 c. The images take the default names
  // frame0.png to frame2.png, which two.txt relies on.
  for (int view = 0; view < kViews; ++view) {
    const std::string name(1, static_cast<char>('a' + view));
    writeVideo(dir + name + ".avi", view, 3, kSize, 10);
    writeImages(dir + name, view, 3, kSize);
  }
  // Each odd source differs from the good ones in a single property (size, rate or number of
  // images), so that one check alone can refuse it.
  writeVideo(dir + "small.avi", 2, 3, cv::Size(32, 24), 10);
  writeVideo(dir + "fast.avi", 2, 3, kSize, 25);
  writeImages(dir + "short", 2, 2, kSize);
  writeImages(dir + "smallimages", 2, 3, cv::Size(32, 24));
  std::filesystem::create_directories(dir + "empty");
  testsupport::writeFile(dir + "text.avi", "not a video");
  testsupport::writeFile(dir + "two.txt", "a/frame0.png b/frame0.png c/frame0.png\n"
                                          "a/frame1.png b/frame1.png\n");
  testsupport::writeFile(dir + "none.txt", "# nothing\n\n");

  const BadSource& source = GetParam();
  std::vector<std::string> locations;
  // Locations and expected message go through the same replacement, because the messages quote the
  // full paths.
  for (const std::string& location : source.locations) locations.push_back(resolved(location));
  std::string error;
  EXPECT_FALSE(openSetReader(settingsOf(source.kind, locations, source.startFrame), error));
  const std::string expected = resolved(source.error);
  // Only the start of the message is compared, since some lines go on with text that depends on
  // the machine. A message shorter than the expected one still fails, and the whole of it is
  // printed.
  EXPECT_EQ(error.substr(0, expected.size()), expected) << error;
}

// Where several locations are bad, the message names the first: all three devices of MissingDevice
// are absent and view 0 is reported. The start frame cases use 3 because frames count from 0,
// which makes 3 the lowest number past the end of a source of three.
const BadSource kBadSources[] = {
    // The line goes on with the devices this machine has.
    {"MissingDevice", SourceKind::kDevices, {"/dev/video99", "/dev/video98", "/dev/video97"}, 0,
     "no camera device /dev/video99 (view 0); set locations to devices that exist ("},
    {"NotACamera", SourceKind::kDevices, {"/dev/null", "/dev/video98", "/dev/video97"}, 0,
     "camera device /dev/null (view 0) does not open: busy with another program, or not a "
     "video capture device"},
    {"FileForDevice", SourceKind::kDevices, {"@a.avi", "/dev/null", "/dev/null"}, 0,
     "@a.avi (view 0) is not a camera device; set locations to devices such as /dev/video0"},
    {"MissingVideo", SourceKind::kVideos, {"@a.avi", "@gone.avi", "@c.avi"}, 0,
     "video file @gone.avi (view 1) does not exist"},
    {"NotAVideo", SourceKind::kVideos, {"@a.avi", "@b.avi", "@text.avi"}, 0,
     "video file @text.avi (view 2) does not open: not a container and codec this machine reads"},
    {"MissingSideBySide", SourceKind::kSideBySide, {"@gone.avi"}, 0,
     "side-by-side video @gone.avi does not exist"},
    {"VideosOfDifferentSizes", SourceKind::kVideos, {"@a.avi", "@b.avi", "@small.avi"}, 0,
     "the views differ in size: 64 x 48, 64 x 48, 32 x 24; the three views must be of one size"},
    {"VideosOfDifferentRates", SourceKind::kVideos, {"@a.avi", "@b.avi", "@fast.avi"}, 0,
     "the views differ in frame rate: 10, 10, 25 frames a second; the three views must have one "
     "rate"},
    {"VideoStartPastTheEnd", SourceKind::kVideos, {"@a.avi", "@b.avi", "@c.avi"}, 3,
     "start_frame 3 is past the end of the source, which has 3 frames"},
    {"MissingFolder", SourceKind::kFolders, {"@a", "@b", "@gone"}, 0,
     "folder @gone (view 2) does not exist"},
    {"EmptyFolder", SourceKind::kFolders, {"@a", "@empty", "@c"}, 0,
     "folder @empty (view 1) holds no images"},
    {"FoldersOfDifferentLengths", SourceKind::kFolders, {"@a", "@b", "@short"}, 0,
     "the view folders hold different numbers of images: 3, 3, 2; each set needs one image of "
     "every view"},
    {"FoldersOfDifferentSizes", SourceKind::kFolders, {"@a", "@b", "@smallimages"}, 0,
     "the views differ in size: 64 x 48, 64 x 48, 32 x 24; the three views must be of one size"},
    {"FolderStartPastTheEnd", SourceKind::kFolders, {"@a", "@b", "@c"}, 3,
     "start_frame 3 is past the end of the source, which has 3 sets"},
    {"MissingList", SourceKind::kList, {"@gone.txt"}, 0, "list file @gone.txt does not open"},
    {"ListLineOfTwo", SourceKind::kList, {"@two.txt"}, 0,
     "list file @two.txt line 2 names 2 images; a line names three (view 0, centre view 1, view "
     "2)"},
    {"EmptyList", SourceKind::kList, {"@none.txt"}, 0, "list file @none.txt names no image sets"},
    {"UnknownElement", SourceKind::kPipelines, {"videotestsrc", "nosuchelement", "videotestsrc"},
     0,
     "pipeline (view 1) does not open (no element \"nosuchelement\"): nosuchelement ! "
     "videoconvert ! video/x-raw,format=BGR ! appsink"},
    {"PipelineThatDoesNotPlay", SourceKind::kPipelines,
     {"videotestsrc", "videotestsrc", "filesrc location=@gone.avi ! decodebin"}, 0,
     "pipeline (view 2) does not open: filesrc location=@gone.avi ! decodebin ! videoconvert ! "
     "video/x-raw,format=BGR ! appsink"},
};

INSTANTIATE_TEST_SUITE_P(Sources, BadSourceTest, ::testing::ValuesIn(kBadSources),
                         [](const ::testing::TestParamInfo<BadSource>& info) {
                           // GoogleTest takes only letters, digits and underscores in these names
                           // and wants them unique, so the name of a new case must keep to that.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace imagesource
