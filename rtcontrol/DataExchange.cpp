#include "DataExchange.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include "BasicTypes.h"
#include "CorbaSupport.h"
#include "InterfaceDataTypes.hh"
#include "RtsProfile.h"
#include "ToolPort.h"
#include "common/CameraImages.h"
#include "common/ImageExtent.h"

namespace rtcontrol {

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void sleepSeconds(double seconds) {
  // Zero and negative durations return at once, so injectValue can pass the time left to a send
  // slot even when that slot has already gone by.
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The component's port at one end and the client's own port at the other. The destructor
// disconnects whatever is still connected.
class HostedConnection {
 public:
  // Looks the port up and rejects the wrong direction before anything is hosted: naming an out
  // port for injectValue ends here with "is a DataOutPort, not a DataInPort".
  HostedConnection(Client& client, const std::string& portText, const std::string& requiredPortType,
                   const std::vector<NameValue>& properties)
      : properties_(properties) {
    target_ = take(client.findPort(portText));
    std::string portType = target_.portType();
    if (portType != requiredPortType)
      throw Failure(portText + " is " + (portType.empty() ? "not a data port" : "a " + portType) +
                    ", not a " + requiredPortType);
    CORBA::Object_var object = client.orb()->resolve_initial_references("RootPOA");
    poa_ = PortableServer::POA::_narrow(object);
    // A root POA starts in the holding state; until its manager is activated, the component's
    // calls to the hosted servants would be held back.
    PortableServer::POAManager_var manager = poa_->the_POAManager();
    manager->activate();
  }

  ~HostedConnection() { disconnect(); }

  void disconnect() {
    if (!connected_) return;
    // Cleared before the remote call, so a disconnect that fails is not tried a second time by the
    // destructor.
    connected_ = false;
    try {
      target_.port->disconnect(profile_.connector_id);
    } catch (const CORBA::Exception&) {
      // The component has gone; nothing is left to disconnect.
    }
  }

  const PortRef& target() const { return target_; }
  std::string dataType() const { return target_.dataType(); }
  PortableServer::POA_ptr poa() const { return poa_.in(); }

  // Hosts `ours` (activated here; the POA owns it) and connects it with the component's port.
  void connect(ToolPort* ours, const std::string& name) {
    // Activation takes its own reference, so dropping the creator's leaves the POA as owner. A
    // caller that needs the servant for longer must add a reference before calling connect, as
    // receiveValues does.
    PortableServer::ObjectId_var id = poa_->activate_object(ours);
    ours->_remove_ref();
    CORBA::Object_var object = poa_->id_to_reference(id);
    RTC::PortService_var ourRef = RTC::PortService::_narrow(object);
    ours->setReference(ourRef);

    profile_.name = name.c_str();
    // The empty id leaves the choice to the connecting port. The profile is an in-out argument of
    // connect, so the assigned id and the published properties come back in profile_, where
    // disconnect and publishedInPort look for them.
    profile_.connector_id = "";
    profile_.ports.length(2);
    // The sequence elements own and release their references, hence a duplicate for each.
    profile_.ports[0] = RTC::PortService::_duplicate(target_.port);
    profile_.ports[1] = RTC::PortService::_duplicate(ourRef);
    setProperty(profile_.properties, "dataport.dataflow_type", "push");
    setProperty(profile_.properties, "dataport.interface_type", "corba_cdr");
    setProperty(profile_.properties, "dataport.subscription_type", "flush");
    setProperty(profile_.properties, "dataport.serializer.cdr.endian", "little");
    if (!dataType().empty()) setProperty(profile_.properties, "dataport.data_type", dataType());
    // Set after the defaults, so a caller's entry comes last even for a name used above. Code that
    // needs the byte order therefore asks littleEndian() instead of assuming "little".
    for (const auto& entry : properties_) setProperty(profile_.properties, entry.name, entry.value);
    RTC::ReturnCode_t result;
    try {
      result = target_.port->connect(profile_);
    } catch (const CORBA::Exception& error) {
      throw Failure(describeCorbaFailure(error, target_.text));
    }
    if (result != RTC::RTC_OK)
      throw Failure(target_.text + " refused the connection: " + returnCodeName(result));
    // Set only after RTC_OK: a refused or failed connect leaves nothing for the destructor to
    // disconnect.
    connected_ = true;
  }

  const RTC::ConnectorProfile& profile() const { return profile_; }
  // Makes a remote call, so it costs a round trip; a CORBA exception of any kind counts as not
  // alive.
  bool targetAlive() {
    try {
      return !target_.port->_non_existent();
    } catch (const CORBA::Exception&) {
      return false;
    }
  }
  bool littleEndian() const {
    return isLittleEndian(property(profile_.properties, "dataport.serializer.cdr.endian"));
  }

  // The execution rate of the port's component, 0 when it tells none.
  double ownerRate() {
    // Only the first owned context is asked. A missing context or a failed call ends in 0, which
    // injectValue takes as "rate not known".
    try {
      RTC::ExecutionContextList_var contexts = target_.owner.object->get_owned_contexts();
      if (contexts->length() > 0 && !CORBA::is_nil(contexts[0])) return contexts[0]->get_rate();
    } catch (const CORBA::Exception&) {}
    return 0;
  }

 private:
  std::vector<NameValue> properties_;
  PortRef target_;
  PortableServer::POA_var poa_;
  RTC::ConnectorProfile profile_;
  // True only between a successful connect and the first disconnect.
  bool connected_ = false;
};

// Without a stamp this reads the wall clock, not the steady clock used for durations here, because
// the time leaves this process and must mean something to the receiver.
RTC::Time toTime(const std::optional<TimeStamp>& stamp) {
  RTC::Time tm;
  if (stamp) {
    tm.sec = stamp->sec;
    tm.nsec = stamp->nsec;
    return tm;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm.sec = static_cast<CORBA::ULong>(now.tv_sec);
  tm.nsec = static_cast<CORBA::ULong>(now.tv_nsec);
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
  // A file that cannot be read, or would decode into more memory than an image may take, is
  // reported in one line of ours, not by OpenCV's warnings.
  std::string refusal = common::imageFileRefusal(file);
  if (!refusal.empty()) throw Failure(refusal);
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
  cv::Mat buffer = cv::imread(file, cv::IMREAD_COLOR);
  if (buffer.empty()) throw Failure("cannot read image '" + file + "'");
  if (buffer.cols > 65535 || buffer.rows > 65535)
    throw Failure("image '" + file + "' is larger than 65535 pixels in one direction");
  ImgKit::CameraFromImage(buffer, image);
  image.tm = tm;
}

// The InPortCdr the in side published into the connector properties.
OpenRTM::InPortCdr_ptr publishedInPort(CORBA::ORB_ptr orb, const SDOPackage::NVList& properties) {
  // The stringified reference is tried first, then an object reference held in an Any. An empty
  // string just fails the prefix test, since compare at position 0 is valid for it.
  std::string ior = property(properties, "dataport.corba_cdr.inport_ior");
  if (ior.compare(0, 4, "IOR:") == 0) {
    CORBA::Object_var object = orb->string_to_object(ior.c_str());
    // The unchecked narrow saves a remote type query; an object of another type would show itself
    // only at the first put.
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
  // The position in the table is the enum's numeric value, so both must keep the same order. A
  // value past the end is still readable: 6 gives "status 6".
  unsigned index = static_cast<unsigned>(status);
  return index < 6 ? names[index] : "status " + std::to_string(index);
}

}  // namespace

std::optional<TimeStamp> leadingTimeStamp(const ReceivedValue& value) {
  if (value.bytes.size() < 8) return std::nullopt;
  auto word = [&](size_t at) {
    uint32_t result = 0;
    for (size_t i = 0; i < 4; ++i) {
      const uint32_t byte = value.bytes[at + (value.littleEndian ? i : 3 - i)];
      result |= byte << (8 * i);
    }
    return result;
  };
  return TimeStamp{word(0), word(4)};
}

Result<TimeStamp> parseTimeStamp(const std::string& text) {
  size_t colon = text.find(':');
  auto number = [](const std::string& word, unsigned long max, unsigned long& value) {
    // Digits only, because stoul would also accept signs and leading blanks. The length limit
    // comes before the conversion: ten digits fit a 64-bit unsigned long, so stoul does not throw
    // there, and the range is checked afterwards.
    if (word.empty() || word.size() > 10 ||
        word.find_first_not_of("0123456789") != std::string::npos)
      return false;
    value = std::stoul(word);
    return value <= max;
  };
  unsigned long sec = 0, nsec = 0;
  // "12:5" means 12 s and 5 ns, not 12.5 s. "12:1000000000" fails on the nanosecond limit, and
  // "1:2:3" fails because the second word, "2:3", holds a colon.
  if (colon == std::string::npos || !number(text.substr(0, colon), 4294967295UL, sec) ||
      !number(text.substr(colon + 1), 999999999UL, nsec))
    return Error{"'" + text + "' is not a time stamp SEC:NSEC", 2};
  return TimeStamp{static_cast<uint32_t>(sec), static_cast<uint32_t>(nsec)};
}

// Must stay in step with makeValue and valueSyntax, which test for the same basic types and two
// image types; otherwise a type would be listed but refused, or accepted but not listed.
std::vector<std::string> knownDataTypes() {
  std::vector<std::string> ids;
  for (const auto& entry : basicTypes()) ids.push_back(entry.id);
  ids.push_back(RTC::_tc_CameraImage->id());
  ids.push_back(RTC::_tc_MultiCameraImages->id());
  return ids;
}

std::string valueSyntax(const std::string& dataType) {
  if (const BasicType* basic = findBasicType(dataType)) return basic->syntax;
  if (sameDataType(dataType, RTC::_tc_CameraImage->id())) return "one image file";
  if (sameDataType(dataType, RTC::_tc_MultiCameraImages->id()))
    return "image files, in the order of the set";
  return "";
}

Result<OutgoingValue> makeValue(const std::string& dataType, const std::vector<std::string>& words,
                                const std::optional<TimeStamp>& stamp) {
  return capture([&]() -> OutgoingValue {
    // Taken once, so the images of a MultiCameraImages carry the same stamp as the set itself.
    const RTC::Time tm = toTime(stamp);
    if (const BasicType* basic = findBasicType(dataType)) {
      try {
        return {basic->id, basic->make(words, tm)};
      } catch (const RequestError& error) {
        // Puts the type's local name in front of the message, since the basic type's own error
        // reaches the user without other context.
        throw RequestError(rtsprofile::localTypeName(basic->id) + " " + error.what());
      }
    }
    if (sameDataType(dataType, RTC::_tc_CameraImage->id())) {
      if (words.size() != 1) throw RequestError("CameraImage takes one image file");
      RTC::CameraImage value;
      readImage(words[0], tm, value);
      // The closure keeps its own copy, as the local value is gone by the time injectValue asks
      // for the bytes.
      return {RTC::_tc_CameraImage->id(), [value](bool le) { return toCdr(value, le); }};
    }
    if (sameDataType(dataType, RTC::_tc_MultiCameraImages->id())) {
      RTC::MultiCameraImages value;
      value.tm = tm;
      // A CORBA sequence must have its length before its elements are indexed. No words at all
      // give an empty set, not an error.
      value.images.length(static_cast<CORBA::ULong>(words.size()));
      for (size_t i = 0; i < words.size(); ++i)
        readImage(words[i], tm, value.images[static_cast<CORBA::ULong>(i)]);
      return {RTC::_tc_MultiCameraImages->id(), [value](bool le) { return toCdr(value, le); }};
    }
    throw Failure("values of " + dataType + " cannot be written from words");
  });
}

Result<InjectReport> injectValue(Client& client, const std::string& port,
                                 const OutgoingValue& value, const InjectOptions& options) {
  if (options.count < 1) return Error{"the number of values must be at least 1", 2};
  long sent = 0;
  Clock::time_point start = Clock::now();
  return injectValues(
      client, port, value.dataType,
      [&]() -> const OutgoingValue* {
        if (sent == options.count) return nullptr;
        if (sent == 0) start = Clock::now();  // connected: the first value goes now
        if (sent > 0 && options.rateHz > 0) sleepSeconds(sent / options.rateHz - since(start));
        ++sent;
        return &value;
      },
      options);
}

Result<InjectReport> injectValues(Client& client, const std::string& port,
                                  const std::string& dataType,
                                  const std::function<const OutgoingValue*()>& next,
                                  const InjectOptions& options) {
  return capture(
      [&]() -> InjectReport {
        HostedConnection connection(client, port, "DataInPort", options.properties);
        if (!connection.dataType().empty() && !sameDataType(connection.dataType(), dataType))
          throw Failure(port + " takes " + connection.dataType() + ", not " + dataType);

        auto* ours = new ToolPort(client.orb(), "DataOutPort", dataType, CORBA::Object::_nil());
        connection.connect(ours, "rtctl.inject");
        OpenRTM::InPortCdr_var inPort =
            publishedInPort(client.orb(), connection.profile().properties);
        if (CORBA::is_nil(inPort))
          inPort = publishedInPort(client.orb(), ours->connectedProfile().properties);
        if (CORBA::is_nil(inPort))
          throw Failure(port + " published no InPortCdr in the connection");

        InjectReport report;
        const OutgoingValue* encoded = nullptr;  // a value sent again is not encoded again
        OpenRTM::CdrData data;
        size_t size = 0;
        while (const OutgoingValue* value = next()) {
          if (value != encoded) {
            if (!sameDataType(value->dataType, dataType))
              throw Failure("a value of " + value->dataType + " among values of " + dataType);
            Bytes bytes = value->encode(connection.littleEndian());
            size = bytes.size();
            data.length(static_cast<CORBA::ULong>(size));
            if (size > 0) std::memcpy(data.get_buffer(), bytes.data(), size);
            encoded = value;
          }
          OpenRTM::PortStatus status;
          try {
            status = inPort->put(data);
          } catch (const CORBA::COMM_FAILURE& error) {
            // A receiver whose message limit the value exceeds closes the connection (it sees
            // MARSHAL, MessageSizeExceedLimitOnServer); one that still answers did just that.
            if (!connection.targetAlive()) throw Failure(describeCorbaFailure(error, port));
            throw Failure(port + " closed the connection on a value of " + std::to_string(size) +
                          " bytes although it still answers: the value is larger than it accepts "
                          "(MARSHAL, message "
                          "size above its limit): " +
                          kRaiseMessageLimit);
          } catch (const CORBA::Exception& error) {
            throw Failure(describeCorbaFailure(error, port));
          }
          if (status != OpenRTM::PORT_OK)
            throw Failure(port + " answered " + portStatusName(status));
          ++report.sent;
        }
        // The component takes the value in one of its next cycles: two periods and a little.
        double hold = 0.1;
        if (options.holdSeconds) {
          hold = *options.holdSeconds;
        } else if (double rate = connection.ownerRate(); rate > 0) {
          hold = std::min(2.0 / rate + 0.1, 10.0);
        }
        sleepSeconds(hold);
        report.heldSeconds = hold;
        connection.disconnect();
        return report;
      },
      port);
}

Result<long> receiveValues(Client& client, const std::string& port, const ReceiveOptions& options,
                           const std::function<bool(const ReceivedValue&)>& onValue) {
  return capture(
      [&]() -> long {
        HostedConnection connection(client, port, "DataOutPort", options.properties);
        auto* sink = new InPortSink;
        PortableServer::ObjectId_var sinkId = connection.poa()->activate_object(sink);
        sink->_remove_ref();
        CORBA::Object_var sinkRef = connection.poa()->id_to_reference(sinkId);
        auto* ours = new ToolPort(client.orb(), "DataInPort", connection.dataType(), sinkRef);
        ours->_add_ref();  // kept beyond the POA's reference: its state is read below
        PortableServer::ServantBase_var keepOurs(ours);
        connection.connect(ours, "rtctl.print");
        bool littleEndian = connection.littleEndian();

        Clock::time_point start = Clock::now();
        Clock::time_point lastCheck = start;
        long received = 0;
        std::string failure;
        while (options.count == 0 || received < options.count) {
          if (options.interrupted && options.interrupted()) break;
          if (ours->disconnected()) {
            failure = "the component closed the connection";
            break;
          }
          // A component that ended without disconnecting says nothing; ask now and then.
          if (since(lastCheck) >= 1) {
            lastCheck = Clock::now();
            if (!connection.targetAlive()) {
              failure = "the component has gone";
              break;
            }
          }
          double wait = 0.2;
          if (options.timeoutSeconds > 0) {
            double left = options.timeoutSeconds - since(start);
            if (left <= 0) {
              char text[64];
              std::snprintf(text, sizeof text, "timed out after %g s", options.timeoutSeconds);
              failure = text;
              break;
            }
            wait = std::min(wait, left);
          }
          ReceivedValue value;
          if (!sink->take(value.bytes, wait)) continue;
          value.number = ++received;
          value.littleEndian = littleEndian;
          value.described = describeValue(connection.dataType(), value.bytes, littleEndian);
          if (!onValue(value)) break;
        }
        if (!failure.empty()) {
          std::string tally = options.count > 0 ? " (" + std::to_string(received) + " of " +
                                                      std::to_string(options.count) + " values)"
                                                : " (" + std::to_string(received) + " values)";
          throw Failure(port + ": " + failure + tally);
        }
        return received;
      },
      port);
}

}  // namespace rtcontrol
