/*
 * Runs one image creation after another for the capture control, which decides when to act while
 * this component does the port and service work. Each execution runs one control cycle, which
 * calls back through the CaptureIO methods: a set is read from its port, checked and copied into a
 * slot, then sent from that slot as two pairs, after which the status provider is polled and
 * acknowledged. Connection callbacks share the connector names with the sending side, so both take
 * the same mutex. The names and the provider reference recorded at each send are what later
 * reveals a replaced receiver or provider.
 */
#include "CaptureDirector.h"

#include <cstring>

#include "CentreMask.h"
#include "common/CameraImages.h"
#include "common/Console.h"
#include "common/Contracts.h"
#include "common/LiveCycle.h"
#include "common/PortWrite.h"

// clang-format off
static const char* capturedirector_spec[] = {
    "implementation_id",                   "CaptureDirector",
    "type_name",                           "CaptureDirector",
    "description",                         "3D images-shape control",
    "version",                             "1.0",
    "vendor",                              "KJV",
    "category",                            "Image",
    "activity_type",                       "PERIODIC",
    "kind",                                "DataFlowComponent",
    "max_instance",                        "1",
    "language",                            "C++",
    "lang_type",                           "compile",
    "conf.default.Cut_Size_Adj",           "1.0",
    "conf.default.cycle",                  "fixed",
    "conf.__widget__.Cut_Size_Adj",        "spin.0.1",
    "conf.__widget__.cycle",               "radio",
    "conf.__constraints__.Cut_Size_Adj",   "0.1<=x<=1.0",
    "conf.__constraints__.cycle",          "(fixed,live)",
    ""};
// clang-format on

namespace {

const CORBA::ULong kSetImages = 3;
const CORBA::ULong kPairImages = 2;
// The centre view sits between the side images 0 and 2, which sendPairs passes as literals.
const CORBA::ULong kCentreImage = 1;

// Sets up to the largest camera view; the director's messages go to standard error, and a
// depth other than 24 bits is refused without one.
const ImgKit::ImageCheckRules kImageCheck = {contracts::kCameraWidth,
                                             contracts::kCameraHeight,
                                             true,
                                             "input camera-image data is empty!",
                                             "input camera-image data is oversized!",
                                             nullptr,
                                             "input camera-image set is incomplete!",
                                             "input camera-image data does not match its size!",
                                             common::Stream::Err};

// Time stamp, width, height, format and pixels as received; depth and divisor as this
// system sends.
void copyImage(const RTC::CameraImage& from, RTC::CameraImage& to) {
  to.tm = from.tm;
  to.width = from.width;
  to.height = from.height;
  to.format = from.format;
  to.bpp = 24;
  to.fDiv = 0.0;
  // Three bytes a pixel without row padding: 640 x 480 gives 921,600 bytes. The copy reads that
  // many from the source whatever its real length, so a received image must go through
  // CheckImageSet first, as storeReadSet does.
  const CORBA::ULong bytes = static_cast<CORBA::ULong>(from.width) * from.height * 3;
  to.pixels.length(bytes);
  // An image of zero size is left with an empty pixel sequence, whose buffer need not be a valid
  // pointer for memcpy.
  if (bytes > 0) std::memcpy(to.pixels.get_buffer(), from.pixels.get_buffer(), bytes);
}

// Tells the director of each connection made to or removed from one of its out ports.
class ConnectionHeard : public RTC::ConnectorListener {
 public:
  ConnectionHeard(CaptureDirector& director, bool made) : m_director(director), m_made(made) {}
  void operator()(const RTC::ConnectorInfo& info) override {
    if (m_made) {
      m_director.connectorMade(info.name);
    } else {
      m_director.connectorRemoved(info.name);
    }
  }

 private:
  CaptureDirector& m_director;
  const bool m_made;
};

// Sets that may wait in each image port, the newest overwriting the oldest: at 2.8 MB a
// set, a flood of sets, or sets of a source that is not selected, take at most 22 MB a
// port instead of the runtime's default of 64 sets, 177 MB. Eight is also what the
// middleware's connectors keep by default.
const int kWaitingSets = 8;

}  // namespace

// Each port object is bound here to the data member beside it: read() fills that member and a
// write sends it. The pairing must stay in step with sourcePort and sourceSet.
CaptureDirector::CaptureDirector(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_ImgIn_CameraIn("ImgIn_Camera", m_ImgIn_Camera, kWaitingSets),
      m_ImgIn_CaptureIn("ImgIn_Capture", m_ImgIn_Capture, kWaitingSets),
      m_ImgIn_CloudIn("ImgIn_Cloud", m_ImgIn_Cloud, kWaitingSets),
      m_ModeIn_3DSystemIn("ModeIn_3DSystem", m_ModeIn_3DSystem),
      m_StartIn_3DSystemIn("StartIn_3DSystem", m_StartIn_3DSystem),
      m_ImgOut_2dcdp1Out("ImgOut_2dcdp1", m_ImgOut_2dcdp1),
      m_ImgOut_2dcdp2Out("ImgOut_2dcdp2", m_ImgOut_2dcdp2),
      m_Control3DShapeServPort("Control3DShapeServ"),
      m_Cut_Size_Adj(1.0f),
      m_control(*this),
      m_reconnectedSinceSent(false) {}

CaptureDirector::~CaptureDirector() {}

RTC::ReturnCode_t CaptureDirector::onInitialize() {
  addInPort("ImgIn_Camera", m_ImgIn_CameraIn);
  addInPort("ImgIn_Capture", m_ImgIn_CaptureIn);
  addInPort("ImgIn_Cloud", m_ImgIn_CloudIn);
  addInPort("ModeIn_3DSystem", m_ModeIn_3DSystemIn);
  addInPort("StartIn_3DSystem", m_StartIn_3DSystemIn);
  addOutPort("ImgOut_2dcdp1", m_ImgOut_2dcdp1Out);
  addOutPort("ImgOut_2dcdp2", m_ImgOut_2dcdp2Out);
  // Both out ports report into the same pool of names, so the director does not know which port a
  // name came from. Each listener is handed over to its port, which deletes it.
  for (RTC::OutPort<RTC::MultiCameraImages>* port : {&m_ImgOut_2dcdp1Out, &m_ImgOut_2dcdp2Out}) {
    port->addConnectorListener(RTC::ON_CONNECT, new ConnectionHeard(*this, true));
    port->addConnectorListener(RTC::ON_DISCONNECT, new ConnectionHeard(*this, false));
  }
  // The consumer's reference stays nil until a provider is connected to this service port, which
  // is why each use tests it first.
  m_Control3DShapeServPort.registerConsumer(
      "Creation3DObjResultStatus", "Creation3DObjResultStatusServ::Creation3DObjResultStatus",
      m_Creation3DObjResultStatus);
  addPort(m_Control3DShapeServPort);
  bindParameter("Cut_Size_Adj", m_Cut_Size_Adj, "1.0");
  bindParameter(common::kCycleParameter, m_cycle, common::kFixedCycle);
  common::writeLine("onInitialize execution");
  initialiseMembers();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t CaptureDirector::onFinalize() { return RTC::RTC_OK; }

// The cycle parameter is looked at only here, so a change made while active takes effect at the
// next activation. The control is reset first, then told its mode.
RTC::ReturnCode_t CaptureDirector::onActivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onActivated execution");
  initialiseMembers();
  const bool live = common::isLiveCycle(m_cycle);
  m_control.setLive(live);
  m_liveRate.enter(*this, live);
  return RTC::RTC_OK;
}

// Drops whatever creation the control was following and ends what m_liveRate.enter began on
// activation.
RTC::ReturnCode_t CaptureDirector::onDeactivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onDeactivated execution");
  m_control.reset();
  m_liveRate.leave(*this);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t CaptureDirector::onAborting(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onAborting execution");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t CaptureDirector::onReset(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onReset execution");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t CaptureDirector::onExecute(RTC::UniqueId /*ec_id*/) {
  m_control.runCycle();
  return RTC::RTC_OK;
}

// Called at initialisation and again at each activation, so the sequences have their full length
// before a cycle touches them. The connection records are left alone, since connections outlast a
// deactivation.
void CaptureDirector::initialiseMembers() {
  m_ImgIn_Camera.images.length(kSetImages);
  m_ImgIn_Capture.images.length(kSetImages);
  m_ImgIn_Cloud.images.length(kSetImages);
  m_currentSet.images.length(kSetImages);
  m_captureBackup.images.length(kSetImages);
  m_cloudBackup.images.length(kSetImages);
  m_ImgOut_2dcdp1.images.length(kPairImages);
  m_ImgOut_2dcdp2.images.length(kPairImages);
  m_control.reset();
}

// Returns false and leaves the command untouched when nothing new has arrived.
bool CaptureDirector::readModeCommand(std::string& command) {
  if (!m_ModeIn_3DSystemIn.isNew()) return false;
  m_ModeIn_3DSystemIn.read();
  command = static_cast<const char*>(m_ModeIn_3DSystem.data);
  return true;
}

bool CaptureDirector::readStartCommand(std::string& command) {
  if (!m_StartIn_3DSystemIn.isNew()) return false;
  m_StartIn_3DSystemIn.read();
  command = static_cast<const char*>(m_StartIn_3DSystem.data);
  return true;
}

RTC::InPort<RTC::MultiCameraImages>& CaptureDirector::sourcePort(capture::ImageSource source) {
  switch (source) {
    case capture::ImageSource::Capture:
      return m_ImgIn_CaptureIn;
    case capture::ImageSource::Cloud:
      return m_ImgIn_CloudIn;
    default:
      return m_ImgIn_CameraIn;
  }
}

// Gives the member that the port from sourcePort reads into; the two switches must pair the same
// source with the same port and data, with the camera as the fallback in both.
RTC::MultiCameraImages& CaptureDirector::sourceSet(capture::ImageSource source) {
  switch (source) {
    case capture::ImageSource::Capture:
      return m_ImgIn_Capture;
    case capture::ImageSource::Cloud:
      return m_ImgIn_Cloud;
    default:
      return m_ImgIn_Camera;
  }
}

RTC::MultiCameraImages& CaptureDirector::storedSet(capture::SetSlot slot) {
  switch (slot) {
    case capture::SetSlot::CaptureBackup:
      return m_captureBackup;
    case capture::SetSlot::CloudBackup:
      return m_cloudBackup;
    default:
      return m_currentSet;
  }
}

bool CaptureDirector::hasNewSet(capture::ImageSource source) { return sourcePort(source).isNew(); }

void CaptureDirector::readSet(capture::ImageSource source) { sourcePort(source).read(); }

// Works on what the last readSet of this source left in the port's member, so readSet must come
// first. A set that fails the check leaves the slot's earlier contents as they were. The copy is
// deep, so the next read cannot change a stored set.
bool CaptureDirector::storeReadSet(capture::ImageSource source, capture::SetSlot slot) {
  const RTC::MultiCameraImages& received = sourceSet(source);
  if (!ImgKit::CheckImageSet(received, kSetImages, kImageCheck)) return false;
  RTC::MultiCameraImages& stored = storedSet(slot);
  stored.tm = received.tm;
  stored.images.length(kSetImages);
  for (CORBA::ULong k = 0; k < kSetImages; ++k) copyImage(received.images[k], stored.images[k]);
  return true;
}

// One pair: the centre image, masked outside its central window, and one side image,
// stamped with the set's capture time.
bool CaptureDirector::sendPair(const RTC::MultiCameraImages& set, CORBA::ULong sideImage,
                               RTC::MultiCameraImages& pair,
                               RTC::OutPort<RTC::MultiCameraImages>& port) {
  pair.tm = set.tm;
  pair.images.length(kPairImages);
  copyImage(set.images[kCentreImage], pair.images[0]);
  copyImage(set.images[sideImage], pair.images[1]);
  RTC::CameraImage& centre = pair.images[0];
  // The mask is applied to the copy in the pair, never to the stored set, so the second pair
  // starts from an unmasked centre again. With Cut_Size_Adj at 0.5, a 640 x 480 image keeps
  // columns 161 to 479 and rows 121 to 359; at 1.0 nothing is masked.
  capture::maskOutsideCentre(centre.pixels.get_buffer(), centre.width, centre.height,
                             m_Cut_Size_Adj);
  return common::writePort(port,
                           "data port is not connected. please check the connect of data port!",
                           common::Stream::Err);
}

bool CaptureDirector::sendPairs(capture::SetSlot slot) {
  {
    // The record is taken before the pairs go out, so a reconnection during the sending still
    // counts as one since the send. The lock ends with this block, leaving connection callbacks
    // free to run while the ports write.
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    m_reconnectedSinceSent = false;
    m_namesWhenSent = std::set<std::string>(m_connectorNames.begin(), m_connectorNames.end());
    m_removedSinceSent.clear();
    // _ptr() lends its reference without giving up ownership; the duplicate is what
    // m_providerWhenSent may release later.
    m_providerWhenSent = CORBA::Object::_duplicate(m_Creation3DObjResultStatus._ptr());
  }
  const RTC::MultiCameraImages& set = storedSet(slot);
  const bool firstSent = sendPair(set, 0, m_ImgOut_2dcdp1, m_ImgOut_2dcdp1Out);
  // Both results are computed before they are combined, so the second pair is sent even when the
  // first could not be.
  const bool secondSent = sendPair(set, 2, m_ImgOut_2dcdp2, m_ImgOut_2dcdp2Out);
  return firstSent && secondSent;
}

// The answer is written only when true is returned. A nil reference, a vanished provider and an
// exception all give false, so the caller sees one kind of failure and the console line tells them
// apart.
bool CaptureDirector::pollStatus(uint32_t& answer) {
  try {
    Creation3DObjResultStatusServ::Creation3DObjResultStatus_ptr provider =
        m_Creation3DObjResultStatus._ptr();
    if (CORBA::is_nil(provider)) {
      common::writeLine("[nil] object reference is not assigned.");
      return false;
    }
    // This is itself a remote call and may throw, as may the status request after it, hence the
    // try around both.
    if (provider->_non_existent()) {
      common::writeLine("[inactive] provider is inactive.");
      return false;
    }
    common::writeLine("[active] provider is active.");
    answer = provider->GetCreation3DObjResultStatus();
    return true;
  } catch (...) {
    common::writeLine("Unknown exception.");
    return false;
  }
}

// Asks the provider to go back to the idle status. A failure is only logged, and a nil provider is
// passed over silently, so the caller learns of neither.
void CaptureDirector::acknowledge() {
  try {
    Creation3DObjResultStatusServ::Creation3DObjResultStatus_ptr provider =
        m_Creation3DObjResultStatus._ptr();
    if (!CORBA::is_nil(provider)) provider->ReqCreation3DObjResultStatus(contracts::kStatusIdle);
  } catch (...) {
    common::writeLine("Unknown exception.");
  }
}

// A connection the last pairs went over, made again under its name (beside the old one,
// or after it was removed) is the restored program's.
void CaptureDirector::connectorMade(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_connectionsMutex);
  if (m_namesWhenSent.count(name) > 0 &&
      (m_connectorNames.count(name) > 0 || m_removedSinceSent.count(name) > 0)) {
    m_reconnectedSinceSent = true;
  }
  // The name is added only after the test above; added earlier, it would always be found and a
  // first connection would pass for a repeated one. A multiset is needed because an old and a new
  // connection may carry the same name at once.
  m_connectorNames.insert(name);
}

void CaptureDirector::connectorRemoved(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_connectionsMutex);
  const std::multiset<std::string>::iterator at = m_connectorNames.find(name);
  // Erasing by iterator takes out a single entry. With two connections named alike, erasing by
  // name would forget the surviving one too.
  if (at != m_connectorNames.end()) m_connectorNames.erase(at);
  if (m_namesWhenSent.count(name) > 0) m_removedSinceSent.insert(name);
}

// Reports a replacement once: the reconnection flag is cleared as it is read, and the current
// provider becomes the new reference for comparison. A provider counts as replaced only if both
// the recorded and the present reference are set and differ.
bool CaptureDirector::chainReplaced() {
  std::lock_guard<std::mutex> lock(m_connectionsMutex);
  bool replaced = m_reconnectedSinceSent;
  m_reconnectedSinceSent = false;
  CORBA::Object_ptr provider = m_Creation3DObjResultStatus._ptr();
  try {
    if (!CORBA::is_nil(provider) && !CORBA::is_nil(m_providerWhenSent) &&
        !provider->_is_equivalent(m_providerWhenSent)) {
      replaced = true;
    }
  } catch (const CORBA::SystemException&) {
  }
  if (replaced) m_providerWhenSent = CORBA::Object::_duplicate(provider);
  return replaced;
}

extern "C" {
// Registers the factory under the profile above; this has to happen before the manager is asked to
// create the component, as ModuleInit does.
void CaptureDirectorInit(RTC::Manager* manager) {
  coil::Properties profile(capturedirector_spec);
  manager->registerFactory(profile, RTC::Create<CaptureDirector>, RTC::Delete<CaptureDirector>);
}
}
