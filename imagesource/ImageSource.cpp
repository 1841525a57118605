/*
 * Connects a reading thread to the middleware's cycle. Activation checks the configuration, opens
 * a reader and hands it to a SetGrabber, whose thread leaves sets in m_mailbox; each execution
 * cycle takes at most one set from there and writes it to the out port. The cycle also polls the
 * grabber's state, which is how a failure or the end of the source on the other thread becomes an
 * error state or a console line. Deactivation, abort and destruction go through stopReading, so
 * the thread is joined before its grabber is released.
 */
#include "imagesource/ImageSource.h"

#include <exception>
#include <string>

#include "common/CameraImages.h"
#include "common/Console.h"
#include "imagesource/SetReader.h"
#include "imagesource/SourceSettings.h"

// clang-format off
static const char* imagesource_spec[] = {
    "implementation_id",                   "ImageSource",
    "type_name",                           "ImageSource",
    "description",                         "Three-view image sets from cameras, videos and images",
    "version",                             "1.0",
    "vendor",                              "KJV",
    "category",                            "Image",
    "activity_type",                       "PERIODIC",
    "kind",                                "DataFlowComponent",
    "max_instance",                        "1",
    "language",                            "C++",
    "lang_type",                           "compile",
    "conf.default.source_kind",            "devices",
    "conf.default.locations",              "/dev/video0|/dev/video1|/dev/video2",
    "conf.default.device_width",           "640",
    "conf.default.device_height",          "480",
    "conf.default.device_rate",            "30",
    "conf.default.frame_rate",             "0",
    "conf.default.loop",                   "no",
    "conf.default.start_frame",            "0",
    "conf.default.drop_policy",            "newest",
    "conf.__widget__.source_kind",         "radio",
    "conf.__widget__.locations",           "text",
    "conf.__widget__.device_width",        "spin",
    "conf.__widget__.device_height",       "spin",
    "conf.__widget__.device_rate",         "spin",
    "conf.__widget__.frame_rate",          "spin",
    "conf.__widget__.loop",                "radio",
    "conf.__widget__.start_frame",         "spin",
    "conf.__widget__.drop_policy",         "radio",
    "conf.__constraints__.source_kind",    "(devices,videos,side_by_side,folders,list,pipelines)",
    "conf.__constraints__.device_width",   "1<=x<=4096",
    "conf.__constraints__.device_height",  "1<=x<=4096",
    "conf.__constraints__.device_rate",    "1<=x<=240",
    "conf.__constraints__.frame_rate",     "0<=x<=240",
    "conf.__constraints__.loop",           "(no,yes)",
    "conf.__constraints__.start_frame",    "0<=x",
    "conf.__constraints__.drop_policy",    "(newest,wait)",
    ""};
// clang-format on

namespace {

// Indexes both the views of an ImageSet and the sequence sent, so it must not exceed kViews.
const CORBA::ULong kSetImages = 3;
// While sets flow, how they went is told this often.
const std::chrono::seconds kStatusPeriod(10);
const char* const kNotConnected =
    "ERROR: Image data port is not connected. please check the connect of data port!";

}  // namespace

// The port is bound to m_ImgOut here, so a write sends whatever that member holds at the time.
// m_grabber stays null until an activation opens a source, and the other methods take null to mean
// that nothing is being read.
ImageSource::ImageSource(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_ImgOutOut("ImgOut", m_ImgOut),
      m_device_width(640),
      m_device_height(480),
      m_device_rate(30),
      m_frame_rate(0),
      m_start_frame(0),
      m_sent(0),
      m_notTaken(0),
      m_toldNotConnected(false),
      m_toldEnd(false) {}

// Joins the thread and writes the last status while the mailbox and the counters still exist.
ImageSource::~ImageSource() { stopReading(); }

RTC::ReturnCode_t ImageSource::onInitialize() {
  addOutPort("ImgOut", m_ImgOutOut);
  // The defaults repeat those of imagesource_spec and the constructor; change them together. The
  // bound values are checked only when openSource parses them.
  bindParameter("source_kind", m_source_kind, "devices");
  bindParameter("locations", m_locations, "/dev/video0|/dev/video1|/dev/video2");
  bindParameter("device_width", m_device_width, "640");
  bindParameter("device_height", m_device_height, "480");
  bindParameter("device_rate", m_device_rate, "30");
  bindParameter("frame_rate", m_frame_rate, "0");
  bindParameter("loop", m_loop, "no");
  bindParameter("start_frame", m_start_frame, "0");
  bindParameter("drop_policy", m_drop_policy, "newest");
  common::writeLine("onInitialize execution");
  return RTC::RTC_OK;
}

// The source opens here, so a source that does not open puts the component into the
// error state with one line that says why; a reset and a new activation open it again.
RTC::ReturnCode_t ImageSource::onActivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onActivated execution");
  // sendSet assigns the images by index, so the sequence needs its length first.
  m_ImgOut.images.length(kSetImages);
  // stopReading closed the mailbox at the end of the last run. Clearing opens it again and zeroes
  // its drop count; without this a reader under the wait policy would give up at once. It has to
  // come before openSource, which starts the thread that fills it.
  m_mailbox.clear();
  m_sent = 0;
  m_notTaken = 0;
  m_toldNotConnected = false;
  m_toldEnd = false;
  // Forgotten so that the new run's first status line is written even when it reads like the last
  // one of the run before.
  m_lastStatus.clear();
  m_nextStatus = std::chrono::steady_clock::now() + kStatusPeriod;
  return openSource() ? RTC::RTC_OK : RTC::RTC_ERROR;
}

// Returns false after writing one error line, with m_grabber still null, so that the abort that
// follows has no thread to stop.
bool ImageSource::openSource() {
  // Filled by position: the order must stay that of SourceConfiguration's fields, since swapping
  // two neighbours of one type, such as width and height, would still compile.
  const imagesource::SourceConfiguration configuration = {
      m_source_kind, m_locations, m_device_width, m_device_height, m_device_rate,
      m_frame_rate,  m_loop,      m_start_frame,  m_drop_policy};
  imagesource::SourceSettings settings;
  std::string error;
  if (!imagesource::parseSourceConfiguration(configuration, settings, error)) {
    common::writeLine("ERROR: " + error);
    return false;
  }
  // Stays null both when openSetReader reports an error and when it throws, so one check below
  // serves both.
  std::unique_ptr<imagesource::SetReader> reader;
  try {
    reader = imagesource::openSetReader(settings, error);
  } catch (const std::exception& e) {
    // OpenCV reports some faults of its backends by exceptions.
    error = std::string("opening the source failed: ") + e.what();
  }
  if (!reader) {
    common::writeLine("ERROR: " + error);
    return false;
  }
  // Asked for before the reader is moved into the grabber. Views of 1920 x 1080 add "sent as 640 x
  // 360" to the line.
  const cv::Size view = reader->viewSize();
  const cv::Size sent = imagesource::sentSize(view);
  common::writeLine("source: " + reader->description() +
                    (sent == view ? std::string()
                                  : common::format(", sent as %d x %d", sent.width, sent.height)));
  // Reading begins inside this constructor, so whatever the thread uses must be ready by now.
  m_grabber.reset(new imagesource::SetGrabber(std::move(reader), settings, m_mailbox));
  return true;
}

RTC::ReturnCode_t ImageSource::onExecute(RTC::UniqueId /*ec_id*/) {
  if (!m_grabber) return RTC::RTC_OK;
  imagesource::ImageSet set;
  if (m_mailbox.take(set)) sendSet(set);

  // The state is read after the mailbox, so the last set of a source is sent before its
  // end is told.
  const imagesource::GrabberState state = m_grabber->state();
  // The error return leads to onAborting, which joins the thread; the status is written first, and
  // stopReading repeats it only if the counts changed.
  if (state == imagesource::GrabberState::kFailed) {
    common::writeLine("ERROR: " + m_grabber->failure());
    writeStatus();
    return RTC::RTC_ERROR;
  }
  // The last set may arrive between the take above and the reading of the state. The mailbox is
  // then not empty, and the end is told in a later cycle, after that set was sent. The component
  // stays active.
  if (state == imagesource::GrabberState::kEnded && !m_toldEnd && m_mailbox.empty()) {
    m_toldEnd = true;
    writeStatus();
    common::writeLine(
        "end of source: waiting; set loop to yes to read it again at start_frame, or "
        "deactivate and activate to read it once more");
  }
  // The next time is counted from the last due time, not from now: a cycle at 10.02 s still leaves
  // the next line due at 20 s.
  if (std::chrono::steady_clock::now() >= m_nextStatus) {
    m_nextStatus += kStatusPeriod;
    writeStatus();
  }
  return RTC::RTC_OK;
}

// A view that does not convert ends the call before the write, so no set goes out with a stale
// image of the one before.
void ImageSource::sendSet(const imagesource::ImageSet& set) {
  for (CORBA::ULong k = 0; k < kSetImages; ++k)
    if (!ImgKit::CameraFromImage(set.views[k], m_ImgOut.images[k])) return;
  // Splits the time into whole seconds and the rest: 1700000000.25 s gives sec 1700000000 and nsec
  // 250000000.
  const std::chrono::nanoseconds sinceEpoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(set.captureTime.time_since_epoch());
  m_ImgOut.tm.sec = static_cast<CORBA::ULong>(sinceEpoch.count() / 1000000000);
  m_ImgOut.tm.nsec = static_cast<CORBA::ULong>(sinceEpoch.count() % 1000000000);
  if (m_ImgOutOut.write()) {
    ++m_sent;
    m_toldNotConnected = false;
    return;
  }
  // The set is not tried again; it goes into the dropped figure of the status line.
  ++m_notTaken;
  if (!m_toldNotConnected) common::writeLine(kNotConnected);
  m_toldNotConnected = true;
}

// Written when something changed since the last line.
void ImageSource::writeStatus() {
  if (!m_grabber) return;
  // Dropped adds up the sets replaced in the mailbox and those the port did not deliver: three
  // sets read with nothing connected show as sent 0, dropped 3.
  const std::string line =
      imagesource::statusLine(m_grabber->counts(), m_sent, m_mailbox.dropped() + m_notTaken);
  if (line == m_lastStatus) return;
  m_lastStatus = line;
  common::writeLine(line);
}

// The order matters: after stop the counts are final, and writeStatus still needs the grabber that
// is released last. A second call finds null and does nothing.
void ImageSource::stopReading() {
  if (!m_grabber) return;
  m_grabber->stop();
  writeStatus();
  m_grabber.reset();
}

RTC::ReturnCode_t ImageSource::onDeactivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onDeactivated execution");
  stopReading();
  return RTC::RTC_OK;
}

// Reached from a failed activation, where there is no grabber, and from a failed cycle, where the
// thread has left its loop but must still be joined.
RTC::ReturnCode_t ImageSource::onAborting(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onAborting execution");
  common::writeLine(
      "ERROR: Error was detected. Please reset the ImageSource RTC by the RT System Editor.");
  stopReading();
  return RTC::RTC_OK;
}

// Nothing to release here, as onAborting did that; the counters are set back by the next
// activation.
RTC::ReturnCode_t ImageSource::onReset(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onReset execution");
  return RTC::RTC_OK;
}

extern "C" {

// Only registers the factory; an instance comes from a separate create call. C linkage keeps the
// name plain for a manager that looks it up in a loaded module.
void ImageSourceInit(RTC::Manager* manager) {
  coil::Properties profile(imagesource_spec);
  manager->registerFactory(profile, RTC::Create<ImageSource>, RTC::Delete<ImageSource>);
}
}
