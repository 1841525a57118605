// In-process tests of the runtime: properties, the wire bytes of data ports, connection
// handshakes, the in-port buffer, and the lifecycle of a component driven through its
// execution context.
#include <gtest/gtest.h>

#include "tests/testing/TestFiles.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include <coil/Properties.h>
#include <coil/stringutil.h>
#include <rtm/CorbaConsumer.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataInPort.h>
#include <rtm/DataOutPort.h>
#include <rtm/Manager.h>
#include <rtm/NVUtil.h>
#include <rtm/PeriodicExecutionContext.h>
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/idl/InterfaceDataTypesSkel.h>

#include "../src/ListenAddresses.h"

namespace {
// Path of the configuration file that main writes before the manager starts and removes after the
// tests have run.
std::string g_configFile;

// Polls done every 5 ms on the steady clock, which changes of the wall clock do not move. The
// check after the loop catches a condition that came true during the last sleep, and it means that
// done is evaluated once even when seconds is 0.
bool waitFor(const std::function<bool()>& done, double seconds = 20.0) {
  std::chrono::steady_clock::time_point end =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    if (done()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// Gives two lowercase digits per octet, so the octets 1 and 0xff become "01ff" and a wire image
// can be compared as text. The three-character buffer holds the two digits and the terminator.
std::string hex(const OpenRTM::CdrData& data) {
  std::string text;
  for (CORBA::ULong i = 0; i < data.length(); ++i) {
    char byte[3];
    std::snprintf(byte, sizeof(byte), "%02x", data[i]);
    text += byte;
  }
  return text;
}

// ---------------------------------------------------------------- properties
TEST(Properties, LoadsSeparatorsCommentsAndContinuations) {
  // The entries use the three separators in turn: colon, equals sign and plain white space. The
  // backslash joins "a" to the next line, whose leading blanks are dropped, giving "ab". The last
  // entry has blanks around both key and value, which are trimmed while the case of "YES" is kept.
  std::istringstream text(
      "# comment\n"
      "! another comment\n"
      "corba.nameservers: 127.0.0.1:2809\n"
      "exec_cxt.periodic.rate = 20\n"
      "naming.formats %h.host_cxt/%n.rtc\n"
      "conf.default.path: a\\\n"
      "  b\n"
      "  logger.enable   :   YES  \n");
  coil::Properties props;
  props.load(text);
  EXPECT_EQ("127.0.0.1:2809", props.getProperty("corba.nameservers"));
  EXPECT_EQ("20", props.getProperty("exec_cxt.periodic.rate"));
  EXPECT_EQ("%h.host_cxt/%n.rtc", props.getProperty("naming.formats"));
  EXPECT_EQ("ab", props.getProperty("conf.default.path"));
  EXPECT_EQ("YES", props.getProperty("logger.enable"));
  EXPECT_EQ("fallback", props.getProperty("no.such.key", "fallback"));
}

TEST(Properties, ProfileArrayKeepsOrderDefaultsAndNodes) {
  // The pairs end at the empty string in a key's place, so three properties are loaded and
  // "after.end" is not among them.
  const char* spec[] = {"type_name", "Probe", "conf.default.gain", "1",      "conf.default.name",
                        "x",         "",      "after.end",         "ignored"};
  coil::Properties props(spec);
  std::vector<std::string> names = props.propertyNames();
  ASSERT_EQ(3u, names.size());
  EXPECT_EQ("type_name", names[0]);
  EXPECT_EQ("conf.default.gain", names[1]);
  EXPECT_EQ("", props.getProperty("after.end"));

  // A value set later hides the one from the array without replacing it: getProperty answers "5"
  // while getDefault still answers "1".
  props.setProperty("conf.default.gain", "5");
  EXPECT_EQ("5", props.getProperty("conf.default.gain"));
  EXPECT_EQ("1", props.getDefault("conf.default.gain"));
  coil::Properties* defaults = props.findNode("conf.default");
  ASSERT_TRUE(defaults != 0);
  // The size counts the entries below the node, here gain and name. Keys asked of the node are
  // relative to it, so "name" stands for conf.default.name.
  EXPECT_EQ(2, defaults->size());
  EXPECT_EQ("x", defaults->getProperty("name"));
}

TEST(Properties, StringToConvertsWholeValuesOnly) {
  // The start value -1 shows that the first conversion really wrote 42. Blanks around a number are
  // accepted, trailing letters and empty text are not, and after both refusals the variable still
  // holds 42.
  int number = -1;
  EXPECT_TRUE(coil::stringTo(number, " 42 "));
  EXPECT_EQ(42, number);
  EXPECT_FALSE(coil::stringTo(number, "42x"));
  EXPECT_FALSE(coil::stringTo(number, ""));
  EXPECT_EQ(42, number);
  float real = 0.0f;
  EXPECT_TRUE(coil::stringTo(real, "0.5"));
  EXPECT_FLOAT_EQ(0.5f, real);
  std::string text;
  EXPECT_TRUE(coil::stringTo(text, "two words"));
  EXPECT_EQ("two words", text);
  std::vector<int> list;
  // Elements are split at commas and trimmed one by one, so the blank before the 2 does no harm.
  EXPECT_TRUE(coil::stringTo(list, "1, 2,3"));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), list);
  bool flag = false;
  EXPECT_TRUE(coil::stringTo(flag, "YES"));
  EXPECT_TRUE(flag);
}

TEST(Manager, ConfigurationFileAndOverrides) {
  coil::Properties& config = RTC::Manager::instance().getConfig();
  // main puts test.overridden both in the file and in a -o option, and the option wins. Neither of
  // them sets naming.formats, so the value expected for it is one the runtime supplies itself.
  EXPECT_EQ("from-file", config.getProperty("test.only_in_file"));
  EXPECT_EQ("from-option", config.getProperty("test.overridden"));
  EXPECT_EQ("%h.host_cxt/%n.rtc", config.getProperty("naming.formats"));
}

// The manager of this test listens on 127.0.0.1 only (its configuration file says so).
TEST(Manager, ListeningAddressesAreReadFromTheKernel) {
  std::vector<rtm::ListenAddress> sockets = rtm::listeningAddresses();
  // Expects this process to have a single listening TCP socket, the manager's own; a test that
  // kept another listener open would break the count. The configuration names no port, so the port
  // is only known to be above 0.
  ASSERT_EQ(1u, sockets.size());
  EXPECT_EQ("127.0.0.1", sockets[0].host);
  EXPECT_GT(sockets[0].port, 0);
  EXPECT_FALSE(sockets[0].everyInterface());

  // The description is built from its arguments alone, so made-up addresses will do. A wildcard
  // address is spelled out with the interfaces it covers, and an IPv6 host gets brackets to keep
  // its colons apart from the port.
  rtm::ListenAddress any = {"0.0.0.0", 2810};
  rtm::ListenAddress v6 = {"::1", 2811};
  const std::vector<std::string> interfaces = {"127.0.0.1", "10.0.0.5"};
  EXPECT_EQ("listening on 127.0.0.1:" + std::to_string(sockets[0].port),
            rtm::describeListening(sockets, interfaces));
  EXPECT_EQ("listening on every interface, port 2810 (127.0.0.1, 10.0.0.5), [::1]:2811",
            rtm::describeListening({any, v6}, interfaces));
  EXPECT_EQ("listening on no TCP address", rtm::describeListening({}, interfaces));
}

// ---------------------------------------------------------------- data ports
// An in port stand-in that records what it receives and answers as told.
class RecordingInPort : public virtual POA_OpenRTM::InPortCdr {
 public:
  RecordingInPort() : answer(OpenRTM::PORT_OK) {}
  // Records the bytes before raising or answering, so a put that fails still counts as received.
  // The lock is needed because a publisher thread can be calling while the test looks at received;
  // a throw from raise releases it through the guard.
  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) {
    std::lock_guard<std::mutex> lock(mutex);
    received.push_back(hex(data));
    if (raise) {
      raise();
    }
    return answer;
  }
  std::mutex mutex;
  std::vector<std::string> received;
  OpenRTM::PortStatus answer;
  std::function<void()> raise;  // throws the failure the put should end in
};

// Gives each test a recording receiver known to the ORB. SetUp activates it and turns its
// reference into a string, which connectToRecorder puts into a connection profile in place of a
// real in port. The recorder is a member of the fixture, so TearDown has to deactivate it before
// the fixture is destroyed.
class DataPortTest : public ::testing::Test {
 protected:
  void SetUp() {
    // The var releases its reference at the end, so it takes a duplicate and leaves the manager's
    // own reference untouched.
    poa = PortableServer::POA::_duplicate(RTC::Manager::instance().getPOA());
    PortableServer::ObjectId_var oid = poa->activate_object(&recorder);
    CORBA::Object_var obj = poa->id_to_reference(oid);
    CORBA::String_var text = RTC::Manager::instance().getORB()->object_to_string(obj);
    recorderIor = text.in();
  }
  void TearDown() {
    PortableServer::ObjectId_var oid = poa->servant_to_id(&recorder);
    poa->deactivate_object(oid);
  }

  // Makes a port usable without a component: a nil owner, a made-up instance name and activation
  // in the POA. It comes before profileFor, which asks the port for its reference, and is matched
  // by deactivatePort before the port goes out of scope.
  void own(RTC::PortBase& port) {
    port.setOwner(RTC::RTObject::_nil(), "Test0");
    port.activatePort(poa);
  }

  // A profile as a tool builds it for the given ports.
  static RTC::ConnectorProfile profileFor(
      const std::vector<RTC::PortBase*>& ports,
      const std::vector<std::pair<std::string, std::string>>& props) {
    RTC::ConnectorProfile profile;
    profile.name = "test";
    // An empty id asks connect to make one and write it back into the profile, which
    // DuplicateConnectorIdIsRefused relies on.
    profile.connector_id = "";
    profile.ports.length(static_cast<CORBA::ULong>(ports.size()));
    for (size_t i = 0; i < ports.size(); ++i) {
      profile.ports[static_cast<CORBA::ULong>(i)] = ports[i]->getPortRef();
    }
    NVUtil::setString(profile.properties, "dataport.dataflow_type", "push");
    NVUtil::setString(profile.properties, "dataport.interface_type", "corba_cdr");
    // The caller's properties are applied after the two defaults, so a test can give either of
    // them another value, as RefusesConnectionsItCannotServe does with "pull" and "shared_memory".
    for (size_t i = 0; i < props.size(); ++i) {
      NVUtil::setString(profile.properties, props[i].first, props[i].second);
    }
    return profile;
  }

  // Only the out port is listed in the profile, and the recorder's reference is supplied as a
  // property where an in port would otherwise add its own. props is taken by value because that
  // entry is appended to it. The generated connector id stays in the local profile, so tests using
  // this end the connection with disconnect_all.
  RTC::ReturnCode_t connectToRecorder(RTC::PortBase& out,
                                      std::vector<std::pair<std::string, std::string>> props) {
    props.push_back(std::make_pair("dataport.corba_cdr.inport_ior", recorderIor));
    RTC::ConnectorProfile profile = profileFor({&out}, props);
    return out.connect(profile);
  }

  PortableServer::POA_var poa;
  RecordingInPort recorder;
  std::string recorderIor;
};

TEST_F(DataPortTest, WritesPlainCdrInTheNegotiatedByteOrder) {
  struct Case {
    const char* endian;
    bool string;
    const char* bytes;
  };
  // With sec 1, nsec 2 and data 0x0304, little endian gives 01000000 02000000 0403 and big endian
  // 00000001 00000002 0304, with nothing in front of the time. A string carries a length that
  // counts its terminator, so "ab" is sent as length 3 and 616200. Where the profile lists two
  // orders the first is used, and without the property it is little endian.
  const Case cases[] = {
      {0, false, "01000000020000000403"},
      {"little,big", true,
       "01000000020000000300000061620"
       "0"},
      {"big,little", false, "00000001000000020304"},
      {"big", true,
       "00000001000000020000000361620"
       "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endian ? c.endian : "(absent)");
    RTC::TimedShort shortValue;
    RTC::TimedString stringValue;
    RTC::OutPort<RTC::TimedShort> shortOut("ShortOut", shortValue);
    RTC::OutPort<RTC::TimedString> stringOut("StringOut", stringValue);
    // The two ports have unrelated template types, so one branch is cast to the common base and
    // the other converts to match. Only the chosen port is owned, connected and written.
    RTC::OutPortBase& out = c.string ? static_cast<RTC::OutPortBase&>(stringOut) : shortOut;
    own(out);
    std::vector<std::pair<std::string, std::string>> props;
    if (c.endian) {
      props.push_back(std::make_pair("dataport.serializer.cdr.endian", c.endian));
    }
    ASSERT_EQ(RTC::RTC_OK, connectToRecorder(out, props));

    shortValue.tm.sec = 1;
    shortValue.tm.nsec = 2;
    shortValue.data = 0x0304;
    stringValue.tm = shortValue.tm;
    stringValue.data = "ab";
    EXPECT_TRUE(c.string ? stringOut.write() : shortOut.write());
    // No subscription type was asked for, so the put has finished by the time write returns. That
    // is why the recorder can be checked at once and without its mutex.
    ASSERT_EQ(1u, recorder.received.size());
    EXPECT_EQ(c.bytes, recorder.received[0]);
    // The recorder outlives the loop, so its bytes must go before the next case or the count of 1
    // would no longer hold.
    recorder.received.clear();
    out.disconnect_all();
    out.deactivatePort();
  }
}

TEST_F(DataPortTest, WriteAnswers) {
  struct Case {
    OpenRTM::PortStatus answer;
    bool written;
  };
  // BUFFER_FULL counts as written because the receiver was reached and answered. PORT_ERROR makes
  // write return false.
  const Case cases[] = {
      {OpenRTM::PORT_OK, true},
      {OpenRTM::BUFFER_FULL, true},
      {OpenRTM::PORT_ERROR, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "answer " << c.answer);
    RTC::TimedShort value;
    RTC::OutPort<RTC::TimedShort> out("ShortOut", value);
    own(out);
    // With no connection there is nobody to take the value, and write says so by returning false.
    EXPECT_FALSE(out.write());
    ASSERT_EQ(RTC::RTC_OK, connectToRecorder(out, {}));
    recorder.answer = c.answer;
    EXPECT_EQ(c.written, out.write());
    // Holds for PORT_ERROR too: an answer, even a bad one, proves that the receiver is there, so
    // the connection stays.
    EXPECT_EQ(1, out.connectionCount());
    recorder.received.clear();
    out.disconnect_all();
    out.deactivatePort();
  }
}

// A failed put costs its value. The connection goes only when the receiver is gone: its
// object does not exist, or it stays unreachable past the lost-peer time; a receiver
// that is slow or refuses one value keeps it.
TEST_F(DataPortTest, FailedPutsDropTheValueAndOnlyAGoneReceiverItsConnection) {
  // goneAtOnce is what the first failed write must bring about, goneWhenItLasts what failures
  // lasting longer than the lost-peer time must bring about. The exceptions are thrown from inside
  // put, so no real timeout or broken connection has to be staged.
  struct Case {
    const char* what;
    std::function<void()> raise;
    bool goneAtOnce;
    bool goneWhenItLasts;
  };
  const Case cases[] = {
      {"object gone", [] { throw CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO); }, true, true},
      {"timed out",
       [] { throw CORBA::TIMEOUT(omni::TIMEOUT_CallTimedOutOnClient, CORBA::COMPLETED_MAYBE); },
       false, false},
      {"timed out, old style",
       [] { throw CORBA::TRANSIENT(omni::TRANSIENT_CallTimedout, CORBA::COMPLETED_MAYBE); }, false,
       false},
      {"no connection",
       [] { throw CORBA::TRANSIENT(omni::TRANSIENT_ConnectFailed, CORBA::COMPLETED_NO); }, false,
       true},
      {"broken connection", [] { throw CORBA::COMM_FAILURE(0, CORBA::COMPLETED_MAYBE); }, false,
       true},
      {"refused value", [] { throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO); }, false, false},
  };
  // Has to match the "0.3" given as dataport.lost_peer_timeout below. The pause is 0.3 * 1.3 =
  // 0.39 s, long enough to be past the limit without slowing the test much.
  const double lostAfter = 0.3;
  auto sleepPastLostTime = [lostAfter] {
    std::this_thread::sleep_for(std::chrono::duration<double>(lostAfter * 1.3));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RTC::TimedShort value;
    RTC::OutPort<RTC::TimedShort> out("ShortOut", value);
    own(out);
    ASSERT_EQ(RTC::RTC_OK, connectToRecorder(out, {{"dataport.lost_peer_timeout", "0.3"}}));
    recorder.raise = c.raise;
    EXPECT_FALSE(out.write());
    EXPECT_EQ(c.goneAtOnce ? 0 : 1, out.connectionCount());
    if (!c.goneAtOnce) {
      // A value taken in between starts the lost-peer time afresh.
      EXPECT_FALSE(out.write());
      recorder.raise = nullptr;
      EXPECT_TRUE(out.write());
      sleepPastLostTime();
      // This failure comes at least 0.39 s after the first ones, beyond the 0.3 s limit, yet it is
      // the first since a value was taken, so the connection must still be there.
      recorder.raise = c.raise;
      EXPECT_FALSE(out.write());
      EXPECT_EQ(1, out.connectionCount());
      sleepPastLostTime();
      // Now the failures have lasted at least 0.39 s with no success between them. That ends the
      // connection for an unreachable receiver, while timeouts and refused values still leave it
      // in place.
      EXPECT_FALSE(out.write());
      EXPECT_EQ(c.goneWhenItLasts ? 0 : 1, out.connectionCount());
    }
    // A connection that is given up has to leave the port's profile list as well, or tools would
    // go on showing it.
    RTC::ConnectorProfileList_var profiles = out.get_connector_profiles();
    EXPECT_EQ(static_cast<CORBA::ULong>(out.connectionCount()), profiles->length());
    recorder.raise = nullptr;
    recorder.received.clear();
    out.disconnect_all();
    out.deactivatePort();
  }
}

// Connections served by a publisher thread judge their failures the same way; one whose
// receiver is gone is given up at the next write.
TEST_F(DataPortTest, PublishedConnectionsKeepASlowReceiverAndGiveUpAGoneOne) {
  struct Case {
    const char* subscription;
    bool gone;
  };
  // Both subscription types are run with both kinds of failure. The push rate of 200 gives the
  // periodic publisher a period of 5 ms, the same as the pause between the writes below.
  for (const Case& c :
       {Case{"new", true}, Case{"new", false}, Case{"periodic", true}, Case{"periodic", false}}) {
    SCOPED_TRACE(testing::Message() << c.subscription << (c.gone ? " gone" : " slow"));
    RTC::TimedShort value;
    RTC::OutPort<RTC::TimedShort> out("ShortOut", value);
    own(out);
    ASSERT_EQ(RTC::RTC_OK, connectToRecorder(out, {{"dataport.subscription_type", c.subscription},
                                                   {"dataport.publisher.push_rate", "200"}}));
    if (c.gone) {
      recorder.raise = [] { throw CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO); };
    } else {
      recorder.raise = [] {
        throw CORBA::TIMEOUT(omni::TIMEOUT_CallTimedOutOnClient, CORBA::COMPLETED_MAYBE);
      };
    }
    // The result of write is ignored because the failure shows up later, on the publisher's
    // thread. A gone receiver ends the loop early; a slow one is kept through all 200 rounds, at
    // least one second of timeouts.
    for (int attempt = 0; attempt < 200 && out.connectionCount() == 1; ++attempt) {
      out.write();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(c.gone ? 0 : 1, out.connectionCount());
    {
      // The slow receiver is still connected here, so its publisher may be inside put at this
      // moment and received must be read under the lock.
      std::lock_guard<std::mutex> lock(recorder.mutex);
      EXPECT_GT(recorder.received.size(), 0u);
    }
    // Disconnecting comes first because a publisher may still be calling put, which reads raise
    // and appends to received.
    out.disconnect_all();
    recorder.raise = nullptr;
    recorder.received.clear();
    out.deactivatePort();
  }
}

// When the receiving object is gone but its port is not, the port is told of the
// connection the out port gave up, so both list the same connections.
TEST_F(DataPortTest, GivenUpConnectionLeavesTheInPortsProfileToo) {
  RTC::TimedShort sent;
  RTC::TimedShort received;
  RTC::OutPort<RTC::TimedShort> out("ShortOut", sent);
  RTC::InPort<RTC::TimedShort> in("ShortIn", received);
  RTC::InPort<RTC::TimedShort> other("OtherIn", received);
  own(out);
  own(in);
  own(other);
  // Connects the one out port to both in ports, starting from the in port's side each time. The
  // second in port shows that giving up one connection leaves the other alone.
  for (RTC::InPortBase* port : {&in, &other}) {
    RTC::ConnectorProfile profile = profileFor({port, &out}, {});
    ASSERT_EQ(RTC::RTC_OK, port->connect(profile));
  }
  EXPECT_TRUE(out.write());
  in.deactivateInterfaces();  // its receiving object goes, the port stays
  // True although one receiver is gone: the other one took the value. The same write drops the
  // dead connection, which is why the count below is already 1.
  EXPECT_TRUE(out.write());
  EXPECT_EQ(1, out.connectionCount());
  // Nobody called disconnect on this port, so an empty list means that the out port told it.
  RTC::ConnectorProfileList_var left = in.get_connector_profiles();
  EXPECT_EQ(0u, left->length());
  RTC::ConnectorProfileList_var kept = other.get_connector_profiles();
  EXPECT_EQ(1u, kept->length());
  out.disconnect_all();
  in.deactivatePort();
  other.deactivatePort();
  out.deactivatePort();
}

TEST_F(DataPortTest, RefusesConnectionsItCannotServe) {
  struct Case {
    const char* key;
    const char* value;
  };
  // Each entry spoils one property of a profile that would otherwise connect. The data type is
  // wrong because the port carries TimedShort, and "middle" is no byte order.
  const Case cases[] = {
      {"dataport.subscription_type", "bogus"},
      {"dataport.subscription_type", "periodic"},  // with a push rate of 0, below
      {"dataport.interface_type", "shared_memory"},
      {"dataport.dataflow_type", "pull"},
      {"dataport.data_type", "IDL:RTC/TimedString:1.0"},
      {"dataport.serializer.cdr.endian", "middle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    RTC::TimedShort value;
    RTC::OutPort<RTC::TimedShort> out("ShortOut", value);
    own(out);
    // The push rate of 0 is part of every case but matters only to "periodic", which cannot form a
    // period from it. The key under test comes first in the list.
    EXPECT_EQ(RTC::BAD_PARAMETER,
              connectToRecorder(out, {{c.key, c.value}, {"dataport.publisher.push_rate", "0"}}));
    // A refused connection must leave nothing behind, neither a connector nor a profile that a
    // tool could list.
    EXPECT_EQ(0, out.connectionCount());
    RTC::ConnectorProfileList_var profiles = out.get_connector_profiles();
    EXPECT_EQ(0u, profiles->length());
    out.deactivatePort();
  }
}

TEST_F(DataPortTest, DuplicateConnectorIdIsRefused) {
  RTC::TimedShort value;
  RTC::OutPort<RTC::TimedShort> out("ShortOut", value);
  own(out);
  RTC::ConnectorProfile profile =
      profileFor({&out}, {{"dataport.corba_cdr.inport_ior", recorderIor}});
  ASSERT_EQ(RTC::RTC_OK, out.connect(profile));
  // connect has written the new id into the profile. It is 36 characters long, the text form of a
  // UUID: 32 hex digits and 4 hyphens.
  std::string id = static_cast<const char*>(profile.connector_id);
  EXPECT_EQ(36u, id.size());
  // The profile now carries the id of a live connection, so connecting with it again is refused.
  // Once that connection is gone the id is unknown, and a second disconnect answers BAD_PARAMETER.
  EXPECT_EQ(RTC::PRECONDITION_NOT_MET, out.connect(profile));
  EXPECT_EQ(RTC::RTC_OK, out.disconnect(id.c_str()));
  EXPECT_EQ(RTC::BAD_PARAMETER, out.disconnect(id.c_str()));
  out.deactivatePort();
}

TEST_F(DataPortTest, FullInPortKeepsTheNewestValues) {
  RTC::TimedShort sent;
  RTC::TimedShort received;
  RTC::OutPort<RTC::TimedShort> out("ShortOut", sent);
  RTC::InPort<RTC::TimedShort> in("ShortIn", received);
  own(out);
  own(in);
  RTC::ConnectorProfile profile = profileFor({&in, &out}, {});
  ASSERT_EQ(RTC::RTC_OK, in.connect(profile));
  std::string ior;
  // The in port adds its receiver's reference during the handshake, and the caller gets it back in
  // the same profile.
  EXPECT_TRUE(NVUtil::findString(profile.properties, "dataport.corba_cdr.inport_ior", ior));

  EXPECT_FALSE(in.isNew());
  EXPECT_FALSE(in.read());
  // Writes six values more than the buffer holds. With a length of 8, for example, 0 to 13 would
  // be written, 0 to 5 dropped and 6 to 13 read back in order. Each write still succeeds, since
  // the oldest value makes room.
  const int kWritten = RTC::InPortBase::kDefaultBufferLength + 6;
  for (int i = 0; i < kWritten; ++i) {
    sent.data = static_cast<CORBA::Short>(i);
    EXPECT_TRUE(out.write());
  }
  for (int i = kWritten - RTC::InPortBase::kDefaultBufferLength; i < kWritten; ++i) {
    ASSERT_TRUE(in.isNew());
    ASSERT_TRUE(in.read());
    EXPECT_EQ(i, received.data);
  }
  EXPECT_FALSE(in.isNew());
  // A read from an empty buffer returns false and leaves the bound variable as it was, so received
  // still holds the last value.
  EXPECT_FALSE(in.read());
  EXPECT_EQ(kWritten - 1, received.data);

  // Disconnecting from either side releases both.
  EXPECT_EQ(RTC::RTC_OK, out.disconnect_all());
  EXPECT_EQ(0, out.connectionCount());
  RTC::ConnectorProfileList_var left = in.get_connector_profiles();
  EXPECT_EQ(0u, left->length());
  in.deactivatePort();
  out.deactivatePort();
}

TEST_F(DataPortTest, RoundTripInEitherByteOrder) {
  for (const char* endian : {"little", "big"}) {
    SCOPED_TRACE(endian);
    RTC::TimedStringSeq sent;
    RTC::TimedStringSeq received;
    RTC::OutPort<RTC::TimedStringSeq> out("Out", sent);
    RTC::InPort<RTC::TimedStringSeq> in("In", received);
    own(out);
    own(in);
    RTC::ConnectorProfile profile =
        profileFor({&out, &in}, {{"dataport.serializer.cdr.endian", endian}});
    ASSERT_EQ(RTC::RTC_OK, out.connect(profile));
    // 70000 is 0x00011170, which needs more than 16 bits and reads as another number when its
    // bytes are swapped, so a mix-up of the byte orders cannot go unnoticed.
    sent.tm.sec = 70000;
    sent.data.length(2);
    sent.data[0] = "first";
    // An empty string still travels with its terminator, so this element must arrive as "" and not
    // be lost or refused.
    sent.data[1] = "";
    EXPECT_TRUE(out.write());
    ASSERT_TRUE(in.read());
    EXPECT_EQ(70000u, received.tm.sec);
    ASSERT_EQ(2u, received.data.length());
    EXPECT_STREQ("first", received.data[0]);
    EXPECT_STREQ("", received.data[1]);
    in.disconnect_all();
    // The in port ended the connection, and the out port must know of it: with no receiver left,
    // write returns false.
    EXPECT_FALSE(out.write());
    in.deactivatePort();
    out.deactivatePort();
  }
}

// Bytes no out port would send: short, lengths far beyond the buffer, strings without
// their terminator. Each put answers PORT_ERROR and nothing reaches the buffer.
TEST_F(DataPortTest, InPortRefusesBytesThatDoNotDecode) {
  struct Case {
    const char* what;
    bool images;
    std::vector<CORBA::Octet> bytes;
  };
  const std::vector<CORBA::Octet> tm = {1, 0, 0, 0, 2, 0, 0, 0};
  // Puts a complete time stamp in front of the given bytes, so that decoding gets past the time
  // and fails at the part the case is named after.
  auto after = [&tm](std::vector<CORBA::Octet> rest) {
    std::vector<CORBA::Octet> bytes = tm;
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
  };
  // The cases go from too few bytes to lengths that promise more than follows. A CDR string's
  // length counts its terminator, so a length of zero is as invalid as text that does not end in a
  // zero byte.
  const Case cases[] = {
      {"empty", false, {}},
      {"shorter than the time", false, {1, 0, 0}},
      {"no sequence length", false, tm},
      {"sequence longer than the bytes", false, after({0xff, 0xff, 0xff, 0x7f})},
      {"string longer than the bytes", false, after({1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 'a'})},
      {"string without terminator", false, after({1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'})},
      {"string of length zero", false, after({1, 0, 0, 0, 0, 0, 0, 0})},
      {"images longer than the bytes", true, after({0xff, 0xff, 0xff, 0xff})},
      {"pixels longer than the bytes", true,
       after({1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 4, 0, 4, 0, 24, 0, 0,    0,    1,    0,
              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0xff, 0xff, 0xff, 0x7f})},
  };
  RTC::TimedStringSeq strings;
  RTC::MultiCameraImages images;
  RTC::InPort<RTC::TimedStringSeq> stringsIn("StringsIn", strings);
  RTC::InPort<RTC::MultiCameraImages> imagesIn("ImagesIn", images);
  own(stringsIn);
  own(imagesIn);
  OpenRTM::InPortCdr_var receivers[2];
  RTC::InPortBase* ports[2] = {&stringsIn, &imagesIn};
  // Connects each in port on its own, with no out port in the profile, just to get hold of its
  // receiving object. Index 0 takes strings and index 1 images, the order in which the cases pick
  // their receiver.
  for (int i = 0; i < 2; ++i) {
    RTC::ConnectorProfile profile = profileFor({ports[i]}, {});
    ASSERT_EQ(RTC::RTC_OK, ports[i]->connect(profile));
    const CORBA::Any* ref = NVUtil::find(profile.properties, "dataport.corba_cdr.inport_ref");
    ASSERT_TRUE(ref != 0);
    CORBA::Object_ptr obj = CORBA::Object::_nil();
    ASSERT_TRUE(*ref >>= CORBA::Any::to_object(obj));
    receivers[i] = OpenRTM::InPortCdr::_narrow(obj);
    // Extracting through to_object hands over a reference of the caller's own. _narrow has made
    // another for receivers, so this one must be released.
    CORBA::release(obj);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenRTM::CdrData data;
    data.length(static_cast<CORBA::ULong>(c.bytes.size()));
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      data[static_cast<CORBA::ULong>(i)] = c.bytes[i];
    }
    // Calls the receiver directly, as a remote sender would, since an out port encodes typed
    // values and could not produce these bytes.
    EXPECT_EQ(OpenRTM::PORT_ERROR, receivers[c.images ? 1 : 0]->put(data));
    EXPECT_FALSE(ports[c.images ? 1 : 0]->isNew());
  }
  for (int i = 0; i < 2; ++i) {
    ports[i]->disconnect_all();
    ports[i]->deactivatePort();
  }
}

// ---------------------------------------------------------------- lifecycle
const char* kLifecycleSpec[] = {
    "implementation_id",
    "LifecycleProbe",
    "type_name",
    "LifecycleProbe",
    "description",
    "test",
    "version",
    "1.0",
    "vendor",
    "test",
    "category",
    "Test",
    "activity_type",
    "PERIODIC",
    "kind",
    "DataFlowComponent",
    "max_instance",
    "10",
    "language",
    "C++",
    "lang_type",
    "compile",
    "conf.default.gain",
    "1",
    "conf.other.gain",
    "9",
    "conf.__widget__.gain",
    "spin",
    "conf.__constraints__.gain",
    "0<=x<=10",
    "",
};

// What a LifecycleProbe does wrong: return an error from onActivated, throw a std::exception from
// onExecute, or throw something that is not an exception class at all.
enum class Fault { None, FailActivation, ThrowInExecute, ThrowUnknownInExecute };

// Records its callbacks and counts its cycles. The cycles run on the execution context's thread
// while the test watches from its own, so the counters are atomic and the event list has a mutex.
// gain is a plain int because the configuration is bound to it; onExecute copies it to seenGain
// for the test to read.
class LifecycleProbe : public RTC::DataFlowComponentBase {
 public:
  explicit LifecycleProbe(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager),
        gain(0),
        executions(0),
        seenGain(0),
        rateFromExecute(0.0) {}

  // The factory passes nothing but the manager to the constructor, so the wanted fault is left
  // here before createComponent and copied in onInitialize. Later changes do not affect an
  // instance that already has its copy.
  static Fault nextFault;

  RTC::ReturnCode_t onInitialize() {
    fault = nextFault;
    bindParameter("gain", gain, "1");
    record("onInitialize");
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onActivated(RTC::UniqueId) {
    record("onActivated");
    return fault == Fault::FailActivation ? RTC::RTC_ERROR : RTC::RTC_OK;
  }
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId) {
    record("onDeactivated");
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onAborting(RTC::UniqueId) {
    record("onAborting");
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onReset(RTC::UniqueId) {
    record("onReset");
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onFinalize() {
    record("onFinalize");
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) {
    // Both are updated ahead of the faults, so a cycle that throws is counted too.
    seenGain = gain;
    ++executions;
    if (fault == Fault::ThrowInExecute) {
      throw std::runtime_error("broken cycle");
    }
    if (fault == Fault::ThrowUnknownInExecute) {
      throw 7;
    }
    if (rateFromExecute > 0.0) {
      // Changes the rate from the context's own thread, in the middle of a cycle. This is repeated
      // in every cycle while rateFromExecute is above 0.
      RTC::ExecutionContextList_var contexts = get_owned_contexts();
      contexts[0]->set_rate(rateFromExecute);
    }
    return RTC::RTC_OK;
  }

  // Returns a copy made under the lock, so a test can go through it while callbacks add more
  // events.
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
  }

  int gain;
  std::atomic<int> executions;
  std::atomic<int> seenGain;
  std::atomic<double> rateFromExecute;

 private:
  void record(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex);
    recorded.push_back(event);
  }
  Fault fault;
  std::mutex mutex;
  std::vector<std::string> recorded;
};
Fault LifecycleProbe::nextFault = Fault::None;

class LifecycleTest : public ::testing::Test {
 protected:
  // Sets the fault first because onInitialize runs within createComponent. The cast gives null
  // when creation failed, so tests check the result before they use context or self, which are
  // then left unset.
  LifecycleProbe* create(Fault fault) {
    LifecycleProbe::nextFault = fault;
    RTC::RTObject_impl* comp = RTC::Manager::instance().createComponent("LifecycleProbe");
    probe = dynamic_cast<LifecycleProbe*>(comp);
    if (probe != 0) {
      context = probe->get_context(0);
      self = probe->getObjRef();
    }
    return probe;
  }
  void TearDown() {
    if (probe != 0) {
      probe->exit();
    }
  }
  RTC::LifeCycleState state() { return context->get_component_state(self); }

  LifecycleProbe* probe = 0;
  RTC::ExecutionContext_var context;
  RTC::RTObject_var self;
};

TEST_F(LifecycleTest, InstancesTakeTheFirstFreeNumber) {
  ASSERT_TRUE(create(Fault::None) != 0);
  // Numbering starts at 0, which requires that no other LifecycleProbe is alive at this point.
  EXPECT_STREQ("LifecycleProbe0", probe->getInstanceName());
  LifecycleProbe* second =
      dynamic_cast<LifecycleProbe*>(RTC::Manager::instance().createComponent("LifecycleProbe"));
  ASSERT_TRUE(second != 0);
  EXPECT_STREQ("LifecycleProbe1", second->getInstanceName());
  second->exit();
  EXPECT_TRUE(RTC::Manager::instance().createComponent("NoSuchType") == 0);
}

// The long form of the type and a name asked for are taken; a type's instances stop at its
// max_instance (10) and start again once one has gone.
TEST_F(LifecycleTest, InstancesStopAtTheTypesMaximum) {
  RTC::Manager& manager = RTC::Manager::instance();
  // Counts by type, so other components of the manager do not disturb the number.
  auto probesAlive = [&manager] {
    const std::vector<RTC::RTObject_impl*> all = manager.getComponents();
    return std::count_if(all.begin(), all.end(), [](RTC::RTObject_impl* comp) {
      return dynamic_cast<LifecycleProbe*>(comp) != 0;
    });
  };
  // A component that has exited leaves the manager's list some time later, so probes of earlier
  // tests may still be there and would use up places under the maximum.
  ASSERT_TRUE(waitFor([&] { return probesAlive() == 0; }));
  std::vector<RTC::RTObject_impl*> made;
  made.push_back(
      manager.createComponent("RTC:Maker:Example:LifecycleProbe:1.0?instance_name=Kept"));
  ASSERT_TRUE(made.back() != 0);
  EXPECT_STREQ("Kept", made.back()->getInstanceName());
  // "Kept" takes one of the ten places without using a number. The nine made here are therefore
  // numbered 0 to 8, which is why the last one is LifecycleProbe8.
  while (made.size() < 10) {
    made.push_back(manager.createComponent("LifecycleProbe"));
    ASSERT_TRUE(made.back() != 0) << made.size();
  }
  EXPECT_STREQ("LifecycleProbe8", made.back()->getInstanceName());
  EXPECT_TRUE(manager.createComponent("LifecycleProbe") == 0);
  made.back()->exit();
  // The place is free only when the instance has really gone, so the test waits for the count to
  // fall to nine before it asks for another.
  ASSERT_TRUE(waitFor([&] { return probesAlive() == 9; }));
  made.back() = manager.createComponent("LifecycleProbe");
  ASSERT_TRUE(made.back() != 0);
  for (RTC::RTObject_impl* comp : made) comp->exit();
  EXPECT_TRUE(waitFor([&] { return probesAlive() == 0; }));
}

TEST_F(LifecycleTest, ActivationRunsCyclesUntilDeactivation) {
  ASSERT_TRUE(create(Fault::None) != 0);
  EXPECT_EQ(RTC::INACTIVE_STATE, state());
  EXPECT_EQ(0, probe->executions);
  EXPECT_EQ(RTC::RTC_OK, context->activate_component(self));
  // The state is checked without waiting: activate_component returns only once the transition is
  // complete. The cycles start on the context's thread, hence the waitFor below.
  EXPECT_EQ(RTC::ACTIVE_STATE, state());
  EXPECT_EQ(RTC::PRECONDITION_NOT_MET, context->activate_component(self));
  EXPECT_TRUE(waitFor([this] { return probe->executions > 3; }));
  EXPECT_EQ(RTC::RTC_OK, context->deactivate_component(self));
  EXPECT_EQ(RTC::INACTIVE_STATE, state());
  // Reset is meant for the error state, so an inactive component refuses it.
  EXPECT_EQ(RTC::PRECONDITION_NOT_MET, context->reset_component(self));
  probe->exit();
  // The exact list also shows that the refused second activation and the refused reset ran no
  // callback.
  EXPECT_EQ(
      (std::vector<std::string>{"onInitialize", "onActivated", "onDeactivated", "onFinalize"}),
      probe->events());
}

TEST_F(LifecycleTest, FailedActivationEntersErrorUntilReset) {
  ASSERT_TRUE(create(Fault::FailActivation) != 0);
  // The call answers RTC_OK although the callback failed; the failure shows in the state. From
  // there neither activation nor deactivation is accepted, and reset is the way back to inactive.
  EXPECT_EQ(RTC::RTC_OK, context->activate_component(self));
  EXPECT_EQ(RTC::ERROR_STATE, state());
  EXPECT_EQ(RTC::PRECONDITION_NOT_MET, context->activate_component(self));
  EXPECT_EQ(RTC::PRECONDITION_NOT_MET, context->deactivate_component(self));
  EXPECT_EQ(RTC::RTC_OK, context->reset_component(self));
  EXPECT_EQ(RTC::INACTIVE_STATE, state());
  // An activation that failed must not lead to a single cycle.
  EXPECT_EQ(0, probe->executions);
  EXPECT_EQ((std::vector<std::string>{"onInitialize", "onActivated", "onAborting", "onReset"}),
            probe->events());
}

TEST_F(LifecycleTest, ExceptionsInCallbacksCountAsErrors) {
  // The second fault throws an int, which a handler for std::exception does not catch, so the
  // runtime needs a catch-all as well.
  for (Fault fault : {Fault::ThrowInExecute, Fault::ThrowUnknownInExecute}) {
    ASSERT_TRUE(create(fault) != 0);
    EXPECT_EQ(RTC::RTC_OK, context->activate_component(self));
    EXPECT_TRUE(waitFor([this] { return state() == RTC::ERROR_STATE; }));
    std::vector<std::string> events = probe->events();
    // onInitialize, onActivated and onAborting: the component goes to the error state after the
    // throw and stays there without a reset.
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ("onAborting", events[2]);
    probe->exit();
  }
}

TEST_F(LifecycleTest, ConfigurationChangesReachTheVariableBetweenCycles) {
  ASSERT_TRUE(create(Fault::None) != 0);
  // The variable holds the default set's value as soon as the component exists, before any
  // activation.
  EXPECT_EQ(1, probe->gain);
  SDOPackage::Configuration_var configuration = probe->get_configuration();
  SDOPackage::ConfigurationSet_var active = configuration->get_active_configuration_set();
  EXPECT_STREQ("default", active->id);

  SDOPackage::ConfigurationSet change;
  change.id = "default";
  change.description = "";
  NVUtil::setString(change.configuration_data, "gain", "5");
  // The set named by id is changed while the component is inactive, and the first check for it is
  // what a cycle saw, not the variable itself.
  EXPECT_TRUE(configuration->set_configuration_set_values(change));
  EXPECT_EQ(RTC::RTC_OK, context->activate_component(self));
  EXPECT_TRUE(waitFor([this] { return probe->seenGain == 5; }));

  // Switches sets while cycles are running; 9 is the gain of the set "other" in the profile. An
  // unknown set name raises InvalidParameter and does not just answer false.
  EXPECT_TRUE(configuration->activate_configuration_set("other"));
  EXPECT_TRUE(waitFor([this] { return probe->seenGain == 9; }));
  EXPECT_THROW(configuration->activate_configuration_set("missing"), SDOPackage::InvalidParameter);
}

// Answers "(absent)" both for a missing name and for a value that is no string. The extracted text
// still belongs to the Any, and returning a std::string copies it.
std::string valueIn(const SDOPackage::ConfigurationSet& set, const char* name) {
  for (CORBA::ULong i = 0; i < set.configuration_data.length(); ++i) {
    const char* text = 0;
    if (std::string(set.configuration_data[i].name) == name &&
        (set.configuration_data[i].value >>= text)) {
      return text;
    }
  }
  return "(absent)";
}

TEST_F(LifecycleTest, DescriptionSetsTravelLikeOthersButNeverReachTheVariables) {
  ASSERT_TRUE(create(Fault::None) != 0);
  SDOPackage::Configuration_var configuration = probe->get_configuration();
  SDOPackage::ConfigurationSetList_var sets = configuration->get_configuration_sets();
  std::vector<std::string> ids;
  for (CORBA::ULong i = 0; i < sets->length(); ++i) {
    ids.push_back(static_cast<const char*>(sets[i].id));
  }
  // The sets are listed in the order of the profile array, with the two description sets among
  // them.
  EXPECT_EQ((std::vector<std::string>{"default", "other", "__widget__", "__constraints__"}), ids);
  SDOPackage::ConfigurationSet_var widget = configuration->get_configuration_set("__widget__");
  EXPECT_EQ("spin", valueIn(widget.in(), "gain"));

  // Changing a description set changes the description only; activating one is refused.
  SDOPackage::ConfigurationSet change;
  change.id = "__constraints__";
  change.description = "";
  NVUtil::setString(change.configuration_data, "gain", "7");
  EXPECT_TRUE(configuration->set_configuration_set_values(change));
  EXPECT_THROW(configuration->activate_configuration_set("__constraints__"),
               SDOPackage::InvalidParameter);
  SDOPackage::ConfigurationSet_var active = configuration->get_active_configuration_set();
  EXPECT_STREQ("default", active->id);
  SDOPackage::ConfigurationSet_var constraints =
      configuration->get_configuration_set("__constraints__");
  EXPECT_EQ("7", valueIn(constraints.in(), "gain"));
  EXPECT_EQ(RTC::RTC_OK, context->activate_component(self));
  // Waiting for more than two cycles gives a wrongly applied 7 time to reach the variable; the
  // gain must still be 1 from the default set.
  EXPECT_TRUE(waitFor([this] { return probe->executions > 2; }));
  EXPECT_EQ(1, probe->seenGain);

  // A value that is no integer is refused with the reason and the set keeps its value.
  change.id = "default";
  NVUtil::setString(change.configuration_data, "gain", "bogus");
  // Written out in place of EXPECT_THROW because the text of the refusal is checked as well.
  // ADD_FAILURE covers the case where nothing is thrown.
  try {
    configuration->set_configuration_set_values(change);
    ADD_FAILURE() << "\"bogus\" was taken for an integer";
  } catch (const SDOPackage::InvalidParameter& refusal) {
    EXPECT_STREQ("gain: \"bogus\" is not an integer", refusal.description);
  }
  SDOPackage::ConfigurationSet_var defaults = configuration->get_configuration_set("default");
  EXPECT_EQ("1", valueIn(defaults.in(), "gain"));
}

TEST(ConfigAdmin, AValueThatDoesNotConvertGivesTheVariableItsDefault) {
  RTC::ConfigAdmin admin;
  coil::Properties conf;
  // loadSets takes the sets without the "conf." prefix that profiles use, so the first part of
  // each key is the set's name.
  conf.setProperty("default.gain", "4");
  conf.setProperty("loaded.gain", "many");
  admin.loadSets(conf);
  int gain = 0;
  ASSERT_TRUE(admin.bindParameter("gain", gain, "2"));
  admin.update("default");
  EXPECT_EQ(4, gain);
  admin.update("loaded");
  // "many" is no integer, so gain gets 2, the default given to bindParameter, and not the 4 it
  // held before. The set still counts as active.
  EXPECT_EQ(2, gain);
  EXPECT_EQ("loaded", admin.getActiveId());
  // A name with the underscores of a description set is not made active, so the set chosen before
  // remains.
  admin.update("__widget__");
  EXPECT_EQ("loaded", admin.getActiveId());
}

TEST_F(LifecycleTest, RateChangesFromInsideACycle) {
  ASSERT_TRUE(create(Fault::None) != 0);
  probe->rateFromExecute = 250.0;
  EXPECT_EQ(RTC::RTC_OK, context->activate_component(self));
  EXPECT_TRUE(waitFor([this] { return context->get_rate() == 250.0; }));
  // Two more cycles after the change show that calling set_rate from within a cycle neither blocks
  // the context nor stops it.
  int before = probe->executions;
  EXPECT_TRUE(waitFor([this, before] { return probe->executions > before + 2; }));
  EXPECT_EQ(RTC::BAD_PARAMETER, context->set_rate(0.0));
  // A rate without a period: the cycle would never wait.
  EXPECT_EQ(RTC::BAD_PARAMETER, context->set_rate(std::numeric_limits<double>::infinity()));
  // NaN compares false with any number, so a check for rates of zero or less would not stop it by
  // itself.
  EXPECT_EQ(RTC::BAD_PARAMETER, context->set_rate(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(250.0, context->get_rate());
}
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string dir = testsupport::makeTempDir("rtm_test");
  g_configFile = dir + "/test.conf";
  {
    std::ofstream conf(g_configFile.c_str());
    conf << "test.only_in_file: from-file\ntest.overridden: from-file\nnaming.enable: NO\n"
            "corba.endpoints: 127.0.0.1\nexec_cxt.periodic.rate: 500\n";
  }
  std::vector<std::string> args = {"rtm_test", "-f", g_configFile, "-o",
                                   "test.overridden:from-option"};
  std::vector<char*> managerArgv;
  for (size_t i = 0; i < args.size(); ++i) {
    // The pointers refer to the strings in args, so args must neither change nor go away while the
    // manager reads them. The cast is there because init takes a writable argv.
    managerArgv.push_back(const_cast<char*>(args[i].c_str()));
  }
  // The file has to be complete before this call reads it, which is why the stream above is closed
  // by its own block. The tests share this one manager.
  RTC::Manager* manager =
      RTC::Manager::init(static_cast<int>(managerArgv.size()), managerArgv.data());
  manager->activateManager();
  coil::Properties profile(kLifecycleSpec);
  // The lifecycle tests create their components by type name, so the factory must be registered
  // before they run.
  manager->registerFactory(profile, RTC::Create<LifecycleProbe>, RTC::Delete<LifecycleProbe>);
  int result = RUN_ALL_TESTS();
  // rmdir removes only an empty directory, so the file has to go first.
  std::remove(g_configFile.c_str());
  rmdir(dir.c_str());
  return result;
}
