/*
 * Runs the component as a program of its own: main passes the common runner a function that
 * registers and creates the component, and the text that explains its sources.
 */
#include "ImageSource.h"
#include "common/ComponentMain.h"

// The factory has to be registered before the component is created, and the name given must be the
// type_name in the component's specification.
static void ModuleInit(RTC::Manager* manager) {
  ImageSourceInit(manager);
  common::createComponentOrAbort(manager, "ImageSource");
}

// Repeats facts kept elsewhere: the kinds in the source_kind constraint, the drop policies, and
// the 640 x 480 limit of sentSize. Change the text along with them.
static const char* const kSources =
    "Sources (configuration source_kind, with locations: three separated by '|', view 0 |\n"
    "centre view 1 | view 2, or one):\n"
    "  devices       three V4L2 cameras, /dev/video0|/dev/video1|/dev/video2, asked for\n"
    "                device_width x device_height at device_rate frames a second\n"
    "  videos        three video files (any container and codec FFmpeg reads here)\n"
    "  side_by_side  one video whose frames hold views 0, 1 and 2 side by side, left to right\n"
    "  folders       three folders of numbered images, a set of the n-th image of each\n"
    "  list          one text file, a line naming the three images of a set (separated by\n"
    "                '|' or blanks, relative to the list file; '#' begins a comment line)\n"
    "  pipelines     one GStreamer pipeline a view, for example rtspsrc location=rtsp://...\n"
    "                ! decodebin, or videotestsrc; one without appsink gets\n"
    "                ! videoconvert ! video/x-raw,format=BGR ! appsink\n"
    "Sets go out on ImgOut as 24-bit BGR, scaled down to fit 640 x 480, tm the centre view's\n"
    "capture time. frame_rate is sets a second; 0 takes them as fast as the source gives\n"
    "them (a camera's own rate, files as fast as they decode). loop yes starts again at\n"
    "start_frame at the end; drop_policy newest lets a newer set replace one not yet sent,\n"
    "wait reads on only once the last set was sent. The source opens on activation.\n";

// The runner gets ModuleInit as a callback, so the manager it works on is the runner's to provide.
int main(int argc, char** argv) {
  return common::runComponentProgram(argc, argv, ModuleInit, kSources);
}
