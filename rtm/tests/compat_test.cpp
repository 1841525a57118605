// The names components written for the middleware's usual style expect beside the core
// API: connector listeners, setTimestamp, the coil time and lock utilities, the logging
// macros, registerInPort / registerOutPort and the version header. Built as C++11, as such
// components are.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <coil/Guard.h>
#include <coil/Mutex.h>
#include <coil/Properties.h>
#include <coil/Time.h>
#include <coil/TimeValue.h>
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/ConnectorListener.h>
#include <rtm/DataInPort.h>
#include <rtm/DataOutPort.h>
#include <rtm/NVUtil.h>
#include <rtm/SystemLogger.h>
#include <rtm/config_rtc.h>

namespace {
// Set by main before the manager starts, since the configuration file names the same path.
std::string g_logFile;

// Reads the file from the beginning each time, so the text also holds lines logged by earlier
// tests; searches need wording unique to their test.
std::string logText() {
  std::ifstream in(g_logFile.c_str());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Version, NamesTheSeriesItFollows) {
  EXPECT_EQ(1, RTM_MAJOR_VERSION);
  EXPECT_EQ(1, RTM_MINOR_VERSION);
}

TEST(TimeValue, NormalisesAndComputes) {
  struct Case {
    coil::TimeValue value;
    long sec;
    long usec;
    int sign;
  };
  // After normalising, seconds and microseconds carry the same sign. (2, -300000) is 1.7 s and
  // becomes 1 and 700000; (-1, 200000) is -0.8 s and becomes 0 and -800000, where the seconds
  // alone no longer show that the value is negative.
  const Case cases[] = {
      {coil::TimeValue(1, 2500000), 3, 500000, 1},
      {coil::TimeValue(2, -300000), 1, 700000, 1},
      {coil::TimeValue(-1, 200000), 0, -800000, -1},
      {coil::TimeValue(1.25), 1, 250000, 1},
      {coil::TimeValue(-0.5), 0, -500000, -1},
      {coil::TimeValue(0, 0), 0, 0, 0},
      {coil::TimeValue(3, 400000) - coil::TimeValue(1, 600000), 1, 800000, 1},
      {coil::TimeValue(0, 900000) + coil::TimeValue(0, 200000), 1, 100000, 1},
      {coil::TimeValue(1, 0) - coil::TimeValue(2, 500000), -1, -500000, -1},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    // The case index is streamed so that a failure names the row of the table.
    EXPECT_EQ(cases[i].sec, cases[i].value.sec()) << i;
    EXPECT_EQ(cases[i].usec, cases[i].value.usec()) << i;
    EXPECT_EQ(cases[i].sign, cases[i].value.sign()) << i;
  }
  EXPECT_DOUBLE_EQ(2.75, static_cast<double>(coil::TimeValue(2, 750000)));
}

TEST(Time, SleepsTheWholeSpanAndTellsTheTimeOfDay) {
  const coil::TimeValue before = coil::gettimeofday();
  coil::sleep(coil::TimeValue(0, 50000));
  coil::usleep(20000);
  const double slept = coil::gettimeofday() - before;
  // 50 ms and 20 ms together. There is no upper bound, because a busy machine may sleep longer.
  EXPECT_GE(slept, 0.07);
  // Checks that the clock counts from the same epoch as time(), with two seconds of slack for the
  // sleeps and for rounding to whole seconds.
  EXPECT_NEAR(static_cast<double>(time(0)), static_cast<double>(before.sec()), 2.0);
  coil::sleep(coil::TimeValue(-1, 0));  // a span in the past returns at once
}

TEST(Guard, HoldsTheMutexForItsScope) {
  coil::Mutex mutex;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.push_back(std::thread([&mutex, &counter] {
      for (int i = 0; i < 20000; ++i) {
        coil::Guard<coil::Mutex> guard(mutex);
        // Reading and writing in separate steps makes lost updates likely if the guard did not
        // exclude the other threads; 4 threads of 20000 rounds must then give exactly 80000.
        const long seen = counter;
        counter = seen + 1;
      }
    }));
  }
  for (size_t t = 0; t < threads.size(); ++t) {
    threads[t].join();
  }
  EXPECT_EQ(80000, counter);
  {
    coil::Guard<coil::Mutex> again(mutex);  // released by every guard above
  }
}

TEST(SetTimestamp, StampsTheTimeOfDay) {
  RTC::TimedShort value;
  value.tm.sec = 0;
  // A value that no whole number of microseconds can produce, so the remainder check at the end
  // proves the field was overwritten.
  value.tm.nsec = 7;
  const coil::TimeValue before = coil::gettimeofday();
  setTimestamp(value);
  const coil::TimeValue after = coil::gettimeofday();
  const double stamped = value.tm.sec + value.tm.nsec / 1e9;
  // The microsecond of tolerance absorbs rounding when seconds and fractions are combined in a
  // double.
  EXPECT_GE(stamped, static_cast<double>(before) - 1e-6);
  EXPECT_LE(stamped, static_cast<double>(after) + 1e-6);
  EXPECT_LT(value.tm.nsec, 1000000000u);
  EXPECT_EQ(0u, value.tm.nsec % 1000u);
}

TEST(Logger, MacrosWriteWhatTheLevelLetThrough) {
  // The logging macros pick up a variable of exactly this name from the enclosing scope.
  RTC::Logger rtclog("standalone");
  // The doubled parentheses pass the format and its arguments to the macro as a single argument.
  RTC_INFO(("%d sets taken from %s", 3, "camera"));
  RTC_DEBUG(("below the level %d", 1));
  RTC_ERROR(("a failure, in the file only"));
  // These answers depend on the INFO level that main writes into the configuration: WARN is above
  // it, TRACE below, and RTL_SILENT is refused at any level.
  EXPECT_TRUE(rtclog.isValid(RTC::Logger::RTL_WARN));
  EXPECT_FALSE(rtclog.isValid(RTC::Logger::RTL_TRACE));
  EXPECT_FALSE(rtclog.isValid(RTC::Logger::RTL_SILENT));
  const std::string text = logText();
  EXPECT_NE(std::string::npos, text.find("INFO: standalone: 3 sets taken from camera\n")) << text;
  EXPECT_NE(std::string::npos, text.find("ERROR: standalone: a failure, in the file only\n"))
      << text;
  EXPECT_EQ(std::string::npos, text.find("below the level")) << text;
}

// ---------------------------------------------------------------- a component
const char* kOldStyleSpec[] = {
    "implementation_id",
    "OldStyle",
    "type_name",
    "OldStyle",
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
    "1",
    "language",
    "C++",
    "lang_type",
    "compile",
    "",
};

// Registers its ports by the older names and logs through its own rtclog.
class OldStyle : public RTC::DataFlowComponentBase {
 public:
  explicit OldStyle(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager), m_inIn("in", m_in), m_outOut("out", m_out) {}
  RTC::ReturnCode_t onInitialize() {
    // Ports are given here by their short names; the test below sees them with the instance name
    // in front.
    registerInPort("in", m_inIn);
    registerOutPort("out", m_outOut);
    RTC_INFO(("initialised with %d ports", 2));
    return RTC::RTC_OK;
  }

 private:
  RTC::TimedShort m_in;
  RTC::InPort<RTC::TimedShort> m_inIn;
  RTC::TimedShort m_out;
  RTC::OutPort<RTC::TimedShort> m_outOut;
};

TEST(OldStyleComponent, RegistersItsPortsAndLogsUnderItsName) {
  // Relies on main having registered the OldStyle factory. The instance gets the number 0, which
  // gives the prefix OldStyle0 in the port names and the log line.
  RTC::RTObject_impl* component = RTC::Manager::instance().createComponent("OldStyle");
  ASSERT_TRUE(component != 0);
  RTC::PortServiceList_var ports = component->get_ports();
  std::vector<std::string> names;
  for (CORBA::ULong i = 0; i < ports->length(); ++i) {
    RTC::PortProfile_var profile = ports[i]->get_port_profile();
    names.push_back(static_cast<const char*>(profile->name));
  }
  EXPECT_EQ((std::vector<std::string>{"OldStyle0.in", "OldStyle0.out"}), names);
  EXPECT_NE(std::string::npos, logText().find("INFO: OldStyle0: initialised with 2 ports\n"));
  component->exit();
}

// ---------------------------------------------------------------- connector listeners
std::mutex g_heardMutex;
// Guarded by g_heardMutex; go through hear and heard rather than touching it directly.
std::vector<std::string> g_heard;
// Raised by the destructors of both listener classes. Tests set it to zero just before the stretch
// in which they count deletions.
int g_listenersDeleted = 0;

void hear(const std::string& what) {
  std::lock_guard<std::mutex> lock(g_heardMutex);
  g_heard.push_back(what);
}

// Swapping empties the record, so each call returns only what happened since the previous one. A
// check that skips this call leaves its events for the next comparison.
std::vector<std::string> heard() {
  std::lock_guard<std::mutex> lock(g_heardMutex);
  std::vector<std::string> copy;
  copy.swap(g_heard);
  return copy;
}

// What was heard in any order (the ports of one connection are told in turn).
std::vector<std::string> heardInAnyOrder() {
  // Because the lines are sorted, expected lists must be in alphabetical order too, such as "in
  // connect" before "out connect".
  std::vector<std::string> lines = heard();
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Records event, value and connection name, for example "in received 99 pair", and counts its own
// deletion.
class ValueHeard : public RTC::ConnectorDataListenerT<RTC::TimedShort> {
 public:
  explicit ValueHeard(const std::string& event) : m_event(event) {}
  ~ValueHeard() { ++g_listenersDeleted; }
  void operator()(const RTC::ConnectorInfo& info, const RTC::TimedShort& data) {
    std::ostringstream line;
    line << m_event << " " << data.data << " " << info.name;
    hear(line.str());
  }

 private:
  std::string m_event;
};

// Counterpart for events that carry no value; it adds the connector id, so a test can tell that
// both ports speak of the same connection.
class EventHeard : public RTC::ConnectorListener {
 public:
  explicit EventHeard(const std::string& event) : m_event(event) {}
  ~EventHeard() { ++g_listenersDeleted; }
  void operator()(const RTC::ConnectorInfo& info) {
    hear(m_event + " " + info.name + " " + info.id);
  }

 private:
  std::string m_event;
};

class ConnectorListenerTest : public ::testing::Test {
 protected:
  // Stands in for a component: the port gets a nil owner, an instance name and a place in the
  // manager's POA. The tests do this before profileFor collects the port references.
  void own(RTC::PortBase& port) {
    port.setOwner(RTC::RTObject::_nil(), "Test0");
    port.activatePort(RTC::Manager::instance().getPOA());
  }

  static RTC::ConnectorProfile profileFor(RTC::PortBase& in, RTC::PortBase& out,
                                          const char* endian) {
    RTC::ConnectorProfile profile;
    profile.name = "pair";
    // Left empty for connect to fill in; the test reads the assigned id back from the profile
    // afterwards.
    profile.connector_id = "";
    profile.ports.length(2);
    profile.ports[0] = in.getPortRef();
    profile.ports[1] = out.getPortRef();
    NVUtil::setString(profile.properties, "dataport.dataflow_type", "push");
    NVUtil::setString(profile.properties, "dataport.interface_type", "corba_cdr");
    NVUtil::setString(profile.properties, "dataport.serializer.cdr.endian", endian);
    return profile;
  }
};

TEST_F(ConnectorListenerTest, PortsTellEachEventWithTheValue) {
  // Runs everything once per byte order. A value such as 99 (0x0063) would arrive as 0x6300 if the
  // two ends disagreed about it.
  for (const char* endian : {"little", "big"}) {
    RTC::TimedShort sent;
    RTC::TimedShort received;
    {
      // The ports live in an inner block so that their destructors have deleted the listeners by
      // the time the deletions are counted.
      RTC::OutPort<RTC::TimedShort> out("out", sent);
      // Room for two values only, so the third write below has to overwrite.
      RTC::InPort<RTC::TimedShort> in("in", received, 2);
      g_listenersDeleted = 0;
      in.addConnectorListener(RTC::ON_CONNECT, new EventHeard("in connect"));
      in.addConnectorListener(RTC::ON_DISCONNECT, new EventHeard("in disconnect"));
      in.addConnectorListener(RTC::ON_BUFFER_EMPTY, new EventHeard("in empty"));
      in.addConnectorDataListener(RTC::ON_RECEIVED, new ValueHeard("in received"));
      in.addConnectorDataListener(RTC::ON_BUFFER_WRITE, new ValueHeard("in write"));
      in.addConnectorDataListener(RTC::ON_BUFFER_FULL, new ValueHeard("in full"));
      in.addConnectorDataListener(RTC::ON_BUFFER_OVERWRITE, new ValueHeard("in overwrite"));
      in.addConnectorDataListener(RTC::ON_BUFFER_READ, new ValueHeard("in read"));
      out.addConnectorListener(RTC::ON_CONNECT, new EventHeard("out connect"));
      out.addConnectorDataListener(RTC::ON_SEND, new ValueHeard("out send"));
      out.addConnectorDataListener(RTC::ON_RECEIVED, new ValueHeard("out received"));
      out.addConnectorDataListener(RTC::ON_RECEIVER_FULL, new ValueHeard("out full"));
      // Lives on the stack, so false tells the port not to delete it. It is declared after the
      // ports and therefore destroyed before them, which is why it must be removed before the
      // block ends.
      EventHeard kept("kept");
      out.addConnectorListener(RTC::ON_DISCONNECT, &kept, false);
      own(in);
      own(out);

      RTC::ConnectorProfile profile = profileFor(in, out, endian);
      ASSERT_EQ(RTC::RTC_OK, in.connect(profile));
      const std::string id = static_cast<const char*>(profile.connector_id);
      EXPECT_EQ((std::vector<std::string>{"in connect pair " + id, "out connect pair " + id}),
                heardInAnyOrder());

      // Nothing has been sent yet, so the read fails and raises the buffer-empty event alone.
      EXPECT_FALSE(in.read());
      EXPECT_EQ((std::vector<std::string>{"in empty pair " + id}), heard()) << endian;
      for (short value = 1; value <= 3; ++value) {
        // Gives 99, 199 and 299.
        sent.data = static_cast<CORBA::Short>(value * 100 - 1);
        EXPECT_TRUE(out.write());
      }
      // The order matters here. The first two values fit: sent, received, written, then
      // acknowledged to the out port. The third finds the buffer full, so full and overwrite
      // precede the write, and the out port hears "full" in place of "received" although its write
      // still returns true.
      const std::vector<std::string> expected = {
          "out send 99 pair",  "in received 99 pair",  "in write 99 pair",  "out received 99 pair",
          "out send 199 pair", "in received 199 pair", "in write 199 pair", "out received 199 pair",
          "out send 299 pair", "in received 299 pair", "in full 299 pair",  "in overwrite 299 pair",
          "in write 299 pair", "out full 299 pair"};
      EXPECT_EQ(expected, heard()) << endian;
      EXPECT_TRUE(in.read());
      EXPECT_EQ(199, received.data);  // the oldest made room for the newest
      EXPECT_TRUE(heard().empty()) << "an in port never raises ON_BUFFER_READ";

      in.removeConnectorDataListener(RTC::ON_RECEIVED, 0);  // not a listener: nothing happens
      EXPECT_EQ(0, g_listenersDeleted);
      EXPECT_EQ(RTC::RTC_OK, out.disconnect_all());
      // The disconnect reaches both ports: the in port's own listener and the one kept on the
      // stack.
      EXPECT_EQ((std::vector<std::string>{"in disconnect pair " + id, "kept pair " + id}),
                heardInAnyOrder());
      in.deactivatePort();
      out.deactivatePort();
      // Must come before kept goes out of scope, or the port would be left with a dangling
      // pointer.
      out.removeConnectorListener(RTC::ON_DISCONNECT, &kept);
    }
    // The twelve listeners the ports were given, and the one kept here (once: the port
    // did not delete it).
    EXPECT_EQ(13, g_listenersDeleted);
  }
}

TEST_F(ConnectorListenerTest, RemovingAListenerDeletesItAndEndsItsEvents) {
  RTC::TimedShort sent;
  RTC::TimedShort received;
  RTC::OutPort<RTC::TimedShort> out("out", sent);
  RTC::InPort<RTC::TimedShort> in("in", received);
  // Owned by the port once added; the removal below deletes it, so the pointer must not be used
  // after that.
  ValueHeard* listener = new ValueHeard("in received");
  in.addConnectorDataListener(RTC::ON_RECEIVED, listener);
  own(in);
  own(out);
  RTC::ConnectorProfile profile = profileFor(in, out, "little");
  ASSERT_EQ(RTC::RTC_OK, out.connect(profile));
  sent.data = 5;
  EXPECT_TRUE(out.write());
  // Cleared right before the removal so that exactly this one deletion is counted.
  g_listenersDeleted = 0;
  in.removeConnectorDataListener(RTC::ON_RECEIVED, listener);
  EXPECT_EQ(1, g_listenersDeleted);
  sent.data = 6;
  // Sending still succeeds without the listener, and only the value 5 from before the removal
  // shows up in the record.
  EXPECT_TRUE(out.write());
  EXPECT_EQ((std::vector<std::string>{"in received 5 pair"}), heard());
  out.disconnect_all();
  in.deactivatePort();
  out.deactivatePort();
}
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A writable array, because mkdtemp replaces the X characters in place.
  char dirTemplate[] = "/tmp/rtm_compat_test-XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  const std::string conf = dir + "/test.conf";
  g_logFile = dir + "/components.log";
  {
    // The enclosing block closes the stream, so the settings are on disk before the manager reads
    // them.
    std::ofstream out(conf.c_str());
    // Naming is off and the endpoint is the loopback interface, so the test needs no name server
    // or network. The INFO level is what the logger test counts on.
    out << "naming.enable: NO\ncorba.endpoints: 127.0.0.1\nlogger.enable: YES\nlogger.log_level: "
           "INFO\n"
        << "logger.file_name: " << g_logFile << "\n";
  }
  // The argument pointers below point into these strings, so args must not be resized or destroyed
  // while they are in use.
  std::vector<std::string> args = {"rtm_compat_test", "-f", conf};
  std::vector<char*> managerArgv;
  for (size_t i = 0; i < args.size(); ++i) {
    managerArgv.push_back(&args[i][0]);
  }
  RTC::Manager* manager =
      RTC::Manager::init(static_cast<int>(managerArgv.size()), managerArgv.data());
  manager->activateManager();
  coil::Properties profile(kOldStyleSpec);
  // Has to precede RUN_ALL_TESTS, since one of the tests creates an OldStyle by name.
  manager->registerFactory(profile, RTC::Create<OldStyle>, RTC::Delete<OldStyle>);
  return RUN_ALL_TESTS();
}
