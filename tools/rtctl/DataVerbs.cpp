// Verbs that exchange values with a data port through a port of rtctl's own: inject, print.
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include "BasicDataType.hh"
#include "InterfaceDataTypes.hh"
#include "ToolPort.h"
#include "Verbs.h"
#include "common/CameraImages.h"
#include "common/Console.h"
#include "common/Stopwatch.h"

namespace rtctl {

namespace {

volatile sig_atomic_t g_interrupted = 0;
void onInterrupt(int) { g_interrupted = 1; }

// The component's port at one end and rtctl's own port at the other. The destructor
// disconnects whatever is still connected.
class HostedConnection {
 public:
  HostedConnection(Session& session, const Invocation& invocation, const std::string& requiredPortType)
      : invocation_(invocation), verb_(invocation.verb), text_(invocation.operands[0]) {
    target_ = session.port(parsePortAddress(text_), targetProfile_);
    std::string portType = property(targetProfile_->properties, "port.port_type");
    if (portType != requiredPortType)
      throw ToolError(verb_ + ": " + text_ + " is " + (portType.empty() ? "not a data port" : "a " + portType) +
                      ", not a " + requiredPortType);
    dataType_ = property(targetProfile_->properties, "dataport.data_type");
    CORBA::Object_var object = session.orb()->resolve_initial_references("RootPOA");
    poa_ = PortableServer::POA::_narrow(object);
    PortableServer::POAManager_var manager = poa_->the_POAManager();
    manager->activate();
  }

  ~HostedConnection() {
    if (!connected_) return;
    try {
      target_->disconnect(profile_.connector_id);
    } catch (const CORBA::Exception&) {
      // The component has gone; nothing is left to disconnect.
    }
  }

  const std::string& dataType() const { return dataType_; }
  PortableServer::POA_ptr poa() const { return poa_.in(); }

  // Hosts `ours` (activated here; the POA owns it) and connects it with the component's port.
  void connect(ToolPort* ours) {
    PortableServer::ObjectId_var id = poa_->activate_object(ours);
    ours->_remove_ref();
    CORBA::Object_var object = poa_->id_to_reference(id);
    RTC::PortService_var ourRef = RTC::PortService::_narrow(object);
    ours->setReference(ourRef);

    profile_.name = ("rtctl." + verb_).c_str();
    profile_.connector_id = "";
    profile_.ports.length(2);
    profile_.ports[0] = RTC::PortService::_duplicate(target_);
    profile_.ports[1] = RTC::PortService::_duplicate(ourRef);
    setProperty(profile_.properties, "dataport.dataflow_type", "push");
    setProperty(profile_.properties, "dataport.interface_type", "corba_cdr");
    setProperty(profile_.properties, "dataport.subscription_type", "flush");
    setProperty(profile_.properties, "dataport.serializer.cdr.endian", "little");
    if (!dataType_.empty()) setProperty(profile_.properties, "dataport.data_type", dataType_);
    setPropertyOptions(invocation_, profile_.properties);
    RTC::ReturnCode_t result;
    try {
      result = target_->connect(profile_);
    } catch (const CORBA::Exception& error) {
      throw ToolError(verb_ + ": " + describeCorbaFailure(error, text_));
    }
    if (result != RTC::RTC_OK)
      throw ToolError(verb_ + ": " + text_ + " refused the connection: " + returnCodeName(result));
    connected_ = true;
  }

  const RTC::ConnectorProfile& profile() const { return profile_; }
  bool targetAlive() {
    try {
      return !target_->_non_existent();
    } catch (const CORBA::Exception&) {
      return false;
    }
  }
  bool littleEndian() const {
    return isLittleEndian(property(profile_.properties, "dataport.serializer.cdr.endian"));
  }

 private:
  const Invocation& invocation_;
  std::string verb_;
  std::string text_;
  RTC::PortService_var target_;
  RTC::PortProfile_var targetProfile_;
  std::string dataType_;
  PortableServer::POA_var poa_;
  RTC::ConnectorProfile profile_;
  bool connected_ = false;
};

RTC::Time timeStamp(const Invocation& invocation) {
  RTC::Time tm;
  std::string text = invocation.value("--time");
  if (text.empty()) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm.sec = static_cast<CORBA::ULong>(now.tv_sec);
    tm.nsec = static_cast<CORBA::ULong>(now.tv_nsec);
    return tm;
  }
  size_t colon = text.find(':');
  if (colon == std::string::npos) throw UsageError("inject: --time takes SEC:NSEC, not '" + text + "'");
  tm.sec = static_cast<CORBA::ULong>(parseInteger("--time", text.substr(0, colon), 0, 4294967295L));
  tm.nsec = static_cast<CORBA::ULong>(parseInteger("--time", text.substr(colon + 1), 0, 999999999L));
  return tm;
}

// The word that stands for an image of 0 x 0 pixels, for trying how receivers refuse one.
const char* const kEmptyImage = "empty:";

void readImage(const std::string& file, const RTC::Time& tm, RTC::CameraImage& image) {
  if (file == kEmptyImage) {
    image.width = 0;
    image.height = 0;
    image.bpp = 24;
    image.format = CORBA::string_dup("bitmap");
    image.fDiv = 0.0;
    image.pixels.length(0);
    image.tm = tm;
    return;
  }
  // A file that cannot be read is reported in one line of ours, not by OpenCV's warnings.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
  cv::Mat buffer = cv::imread(file, cv::IMREAD_COLOR);
  if (buffer.empty()) throw ToolError("inject: cannot read image '" + file + "'");
  if (buffer.cols > 65535 || buffer.rows > 65535)
    throw ToolError("inject: image '" + file + "' is larger than 65535 pixels in one direction");
  ImgKit::CameraFromImage(buffer, image);
  image.tm = tm;
}

// The value an inject form sends and its data type; encoded once the byte order is known.
struct Outgoing {
  std::string form;
  std::string dataType;
  std::function<Bytes(bool littleEndian)> encode;
};

Outgoing outgoingValue(const Invocation& invocation) {
  static const char* const forms[] = {"--string", "--strings", "--short", "--image", "--images"};
  std::vector<std::string> given;
  for (const char* form : forms)
    if (invocation.has(form)) given.push_back(form);
  if (given.size() != 1)
    throw UsageError("inject takes exactly one of --string, --strings, --short, --image, --images");
  const std::string form = given[0];
  const RTC::Time tm = timeStamp(invocation);
  const auto& values = invocation.values(form);

  if (form == "--string") {
    RTC::TimedString value;
    value.tm = tm;
    value.data = values.back().c_str();
    return {form, timedStringType(), [value](bool le) { return toCdr(value, le); }};
  }
  if (form == "--strings") {
    RTC::TimedStringSeq value;
    value.tm = tm;
    value.data.length(static_cast<CORBA::ULong>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) value.data[static_cast<CORBA::ULong>(i)] = values[i].c_str();
    return {form, timedStringSeqType(), [value](bool le) { return toCdr(value, le); }};
  }
  if (form == "--short") {
    RTC::TimedShort value;
    value.tm = tm;
    value.data = static_cast<CORBA::Short>(parseInteger("--short", values.back(), -32768, 32767));
    return {form, timedShortType(), [value](bool le) { return toCdr(value, le); }};
  }
  if (form == "--image") {
    RTC::CameraImage value;
    readImage(values.back(), tm, value);
    return {form, cameraImageType(), [value](bool le) { return toCdr(value, le); }};
  }
  RTC::MultiCameraImages value;
  value.tm = tm;
  value.images.length(static_cast<CORBA::ULong>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) readImage(values[i], tm, value.images[static_cast<CORBA::ULong>(i)]);
  return {form, multiCameraImagesType(), [value](bool le) { return toCdr(value, le); }};
}

// The InPortCdr the in side published into the connector properties.
OpenRTM::InPortCdr_ptr publishedInPort(CORBA::ORB_ptr orb, const SDOPackage::NVList& properties) {
  std::string ior = property(properties, "dataport.corba_cdr.inport_ior");
  if (ior.compare(0, 4, "IOR:") == 0) {
    CORBA::Object_var object = orb->string_to_object(ior.c_str());
    return OpenRTM::InPortCdr::_unchecked_narrow(object);
  }
  for (CORBA::ULong i = 0; i < properties.length(); ++i) {
    if (std::string(properties[i].name) != "dataport.corba_cdr.inport_ref") continue;
    CORBA::Object_var object;
    if (properties[i].value >>= CORBA::Any::to_object(object.out()))
      return OpenRTM::InPortCdr::_unchecked_narrow(object);
  }
  return OpenRTM::InPortCdr::_nil();
}

std::string portStatusName(OpenRTM::PortStatus status) {
  static const char* const names[] = {"PORT_OK",      "PORT_ERROR",     "BUFFER_FULL",
                                      "BUFFER_EMPTY", "BUFFER_TIMEOUT", "UNKNOWN_ERROR"};
  unsigned index = static_cast<unsigned>(status);
  return index < 6 ? names[index] : "status " + std::to_string(index);
}

void makeDirectory(const std::string& dir) {
  struct stat info{};
  if (stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
  if (mkdir(dir.c_str(), 0777) != 0)
    throw ToolError("print: cannot create directory '" + dir + "': " + std::strerror(errno));
}

}  // namespace

int runInject(Session& session, const Invocation& invocation) {
  const std::string& text = invocation.operands[0];
  Outgoing outgoing = outgoingValue(invocation);
  HostedConnection connection(session, invocation, "DataInPort");
  if (!connection.dataType().empty() && !sameDataType(connection.dataType(), outgoing.dataType))
    throw ToolError("inject: " + text + " takes " + connection.dataType() + "; " + outgoing.form + " sends " +
                    outgoing.dataType);

  auto* ours = new ToolPort(session.orb(), "DataOutPort", outgoing.dataType, CORBA::Object::_nil());
  connection.connect(ours);
  OpenRTM::InPortCdr_var inPort = publishedInPort(session.orb(), connection.profile().properties);
  if (CORBA::is_nil(inPort)) inPort = publishedInPort(session.orb(), ours->connectedProfile().properties);
  if (CORBA::is_nil(inPort)) throw ToolError("inject: " + text + " published no InPortCdr in the connection");

  Bytes bytes = outgoing.encode(connection.littleEndian());
  OpenRTM::CdrData data;
  data.length(static_cast<CORBA::ULong>(bytes.size()));
  if (!bytes.empty()) std::memcpy(data.get_buffer(), bytes.data(), bytes.size());
  OpenRTM::PortStatus status;
  try {
    status = inPort->put(data);
  } catch (const CORBA::Exception& error) {
    throw ToolError("inject: " + describeCorbaFailure(error, text));
  }
  if (status != OpenRTM::PORT_OK) throw ToolError("inject: " + text + " answered " + portStatusName(status));
  return 0;
}

int runPrint(Session& session, const Invocation& invocation) {
  const std::string& text = invocation.operands[0];
  long count = invocation.has("--count") ? parseInteger("--count", invocation.value("--count"), 1, 1L << 30) : 0;
  double timeout = invocation.has("--timeout") ? parseSeconds("--timeout", invocation.value("--timeout")) : 0;
  std::string saveDir = invocation.value("--save");
  bool hex = invocation.has("--hex");
  if (!saveDir.empty()) makeDirectory(saveDir);

  HostedConnection connection(session, invocation, "DataOutPort");
  auto* sink = new InPortSink;
  PortableServer::ObjectId_var sinkId = connection.poa()->activate_object(sink);
  sink->_remove_ref();
  CORBA::Object_var sinkRef = connection.poa()->id_to_reference(sinkId);
  auto* ours = new ToolPort(session.orb(), "DataInPort", connection.dataType(), sinkRef);
  ours->_add_ref();  // kept beyond the POA's reference: its state is read below
  PortableServer::ServantBase_var keepOurs(ours);
  connection.connect(ours);
  bool littleEndian = connection.littleEndian();

  signal(SIGINT, onInterrupt);
  signal(SIGTERM, onInterrupt);
  common::Stopwatch clock;
  common::Stopwatch sinceCheck;
  long received = 0;
  std::string failure;
  while (count == 0 || received < count) {
    if (g_interrupted) break;
    if (ours->disconnected()) {
      failure = "the component closed the connection";
      break;
    }
    // A component that ended without disconnecting says nothing; ask now and then.
    if (sinceCheck.elapsedSeconds() >= 1) {
      sinceCheck.restart();
      if (!connection.targetAlive()) {
        failure = "the component has gone";
        break;
      }
    }
    double wait = 0.2;
    if (timeout > 0) {
      double left = timeout - clock.elapsedSeconds();
      if (left <= 0) {
        failure = common::format("timed out after %g s", timeout);
        break;
      }
      wait = std::min(wait, left);
    }
    Bytes value;
    if (!sink->take(value, wait)) continue;
    ++received;
    if (hex) common::writeLine(common::format("bytes %zu: ", value.size()) + hexDump(value));
    DescribedValue described = describeValue(connection.dataType(), value, littleEndian);
    for (const auto& line : described.lines) common::writeLine(line);
    for (size_t i = 0; i < described.images.size(); ++i) {
      std::string path = saveDir + "/" + savedImageName(static_cast<int>(received), static_cast<int>(i));
      if (!saveDir.empty() && !cv::imwrite(path, described.images[i]))
        throw ToolError("print: cannot write '" + path + "'");
    }
  }
  if (!failure.empty()) {
    std::string tally = count > 0 ? common::format(" (%ld of %ld values)", received, count)
                                  : common::format(" (%ld values)", received);
    throw ToolError("print: " + text + ": " + failure + tally);
  }
  return g_interrupted && count > 0 ? 130 : 0;
}

}  // namespace rtctl
