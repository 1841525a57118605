/*
 * Plays a video in a loop and sends each frame as a set of three images cut from its left, middle
 * and right thirds. Activation opens the file and sets the execution rate, and each execution
 * cycle then reads one frame, splits it, stamps the set and writes it to the out port. The image
 * set is a member bound to that port, so it has to be filled before the write. Deactivation closes
 * the video and reports how many sets were sent.
 */
#include "VideoFeeder.h"

#include <ctime>

#include "common/CameraImages.h"
#include "common/Console.h"
#include "common/LiveCycle.h"

// clang-format off
static const char* videofeeder_spec[] = {
    "implementation_id",    "VideoFeeder",
    "type_name",            "VideoFeeder",
    "description",          "Three-view video as camera image sets",
    "version",              "1.0",
    "vendor",               "KJV",
    "category",             "Image",
    "activity_type",        "PERIODIC",
    "kind",                 "DataFlowComponent",
    "max_instance",         "1",
    "language",             "C++",
    "lang_type",            "compile",
    "conf.default.video",   "",
    "conf.default.rate",    "30",
    ""};
// clang-format on

VideoFeeder::VideoFeeder(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager), m_setOut("ImgOut", m_set), m_rate(30.0), m_sent(0) {}

RTC::ReturnCode_t VideoFeeder::onInitialize() {
  addOutPort("ImgOut", m_setOut);
  // The names bound here match the conf.default entries of the specification above.
  bindParameter("video", m_video, "");
  bindParameter("rate", m_rate, "30");
  common::writeLine("onInitialize execution");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t VideoFeeder::onActivated(RTC::UniqueId /*ec_id*/) {
  // Activation is refused when the video does not open or the rate is zero or negative, since the
  // rate is handed to the execution context below.
  if (!m_capture.open(m_video) || m_rate <= 0.0) {
    common::writeLine("ERROR: cannot play the video \"" + m_video + "\"");
    return RTC::RTC_ERROR;
  }
  m_sent = 0;
  RTC::ExecutionContextList_var contexts = get_owned_contexts();
  // The context's rate paces the playback because each cycle sends at most one frame: at 30 a
  // cycle comes about every 33 ms.
  if (contexts->length() > 0) contexts[0]->set_rate(m_rate);
  common::writeLine("onActivated execution");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t VideoFeeder::onDeactivated(RTC::UniqueId /*ec_id*/) {
  m_capture.release();
  common::ConsoleLine() << "sets sent: " << m_sent;
  return RTC::RTC_OK;
}

// The next frame, from the start again after the last.
bool VideoFeeder::nextFrame(cv::Mat& frame) {
  // A failed read is taken as the end of the video. After rewinding there is one more try, so a
  // video that gives no frames returns false instead of looping forever.
  if (m_capture.read(frame)) return true;
  m_capture.set(cv::CAP_PROP_POS_FRAMES, 0);
  return m_capture.read(frame);
}

RTC::ReturnCode_t VideoFeeder::onExecute(RTC::UniqueId /*ec_id*/) {
  cv::Mat frame;
  // A width that does not divide by three cannot be cut into equal views, so such a frame is
  // skipped without ending the component.
  if (!nextFrame(frame) || frame.cols % 3 != 0) return RTC::RTC_OK;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  RTC::Time tm;
  tm.sec = static_cast<CORBA::ULong>(now.tv_sec);
  tm.nsec = static_cast<CORBA::ULong>(now.tv_nsec);
  const int width = frame.cols / 3;
  m_set.images.length(3);
  for (int view = 0; view < 3; ++view) {
    // For a frame 960 wide the views start at 0, 320 and 640. A cut-out shares the frame's memory
    // and row stride; clone makes it an image of its own with contiguous rows.
    ImgKit::CameraFromImage(frame(cv::Rect(view * width, 0, width, frame.rows)).clone(),
                            m_set.images[static_cast<CORBA::ULong>(view)]);
  }
  // The clock is read once per frame, so one time serves the whole set.
  common::stampSet(m_set, tm);
  if (m_setOut.write()) ++m_sent;
  return RTC::RTC_OK;
}

extern "C" void VideoFeederInit(RTC::Manager* manager) {
  coil::Properties profile(videofeeder_spec);
  manager->registerFactory(profile, RTC::Create<VideoFeeder>, RTC::Delete<VideoFeeder>);
}
