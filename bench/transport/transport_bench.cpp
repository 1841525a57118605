// Throughput of image sets between two processes over loopback: this process hosts a
// TransportPeer whose out port is connected (flush, CORBA CDR) to the in port of a
// transport_peer program, which drains its buffer every cycle. One iteration is one
// write() of a set of three 640 x 480 images, marshalled and delivered.
#include <benchmark/benchmark.h>

#include <random>
#include <stdexcept>

#include "TransportPeer.h"
#include "tests/testing/ProcessTestSupport.h"

namespace {

const int kWidth = 640;
const int kHeight = 480;
const int kImages = 3;

RTC::MultiCameraImages makeSet() {
  RTC::MultiCameraImages set;
  set.tm.sec = 0;
  set.tm.nsec = 0;
  set.images.length(kImages);
  // The fixed seed gives the same pixel bytes in each run, so results can be compared.
  std::mt19937 random(7);
  for (CORBA::ULong i = 0; i < kImages; ++i) {
    RTC::CameraImage& image = set.images[i];
    image.tm = set.tm;
    image.width = kWidth;
    image.height = kHeight;
    image.bpp = 24;
    image.format = "bitmap";
    image.fDiv = 0.0;
    // Three bytes per pixel, in line with bpp = 24: 640 x 480 x 3 = 921600 bytes an image.
    image.pixels.length(kWidth * kHeight * 3);
    for (CORBA::ULong k = 0; k < image.pixels.length(); ++k)
      image.pixels[k] = static_cast<CORBA::Octet>(random());
  }
  return set;
}

// Turns a non-zero exit code into an exception carrying rtctl's error text, so a failed setup step
// ends the program before anything is measured.
void requireRtctl(const testsupport::NamingService& ns, const std::vector<std::string>& args) {
  testsupport::CommandResult result = testsupport::rtctl(ns, args);
  if (result.exitCode != 0) throw std::runtime_error("rtctl " + args[0] + " failed: " + result.err);
}

void ModuleInit(RTC::Manager* manager) { TransportPeerInit(manager); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // Locals are destroyed in reverse order, so the peer program object goes before the naming
  // service it was configured to use.
  testsupport::NamingService ns;
  std::string peerDir = testsupport::makeTempDir("transport-peer");
  testsupport::writeRtcConf(peerDir, ns);
  testsupport::Program peer(testsupport::programPath("transport_peer"), peerDir);
  // The peer starts in a process of its own; the connection made further down needs it to be
  // registered by then.
  requireRtctl(ns, {"wait", "TransportPeer0.rtc", "--state", "inactive"});

  // The sending end lives in this process, bound under a name of its own.
  std::string benchDir = testsupport::makeTempDir("transport-bench");
  // Both processes create an instance called TransportPeer0. The bench_ prefix keeps the two names
  // apart, so the rtctl calls can address each end.
  std::string conf =
      testsupport::writeRtcConf(benchDir, ns, {{"naming.formats", "%h.host_cxt/bench_%n.rtc"}});
  std::vector<std::string> managerArgs = {argv[0], "-f", conf};
  // These pointers lead into the strings of managerArgs, which must therefore stay unchanged while
  // they are in use. The closing null pointer is not part of the count passed to init.
  std::vector<char*> managerArgv;
  for (auto& arg : managerArgs) managerArgv.push_back(&arg[0]);
  managerArgv.push_back(nullptr);
  RTC::Manager* manager =
      RTC::Manager::init(static_cast<int>(managerArgs.size()), managerArgv.data());
  // Set before activation, because activateManager() calls it; createComponent() below relies on
  // the factory it registers.
  manager->setModuleInitProc(ModuleInit);
  manager->activateManager();
  // With true the call does not block: the manager runs on a thread of its own and main goes on.
  manager->runManager(true);
  // The result is null when creation failed as well as when the component has another type.
  auto* source = dynamic_cast<TransportPeer*>(manager->createComponent("TransportPeer"));
  if (!source) throw std::runtime_error("cannot create the sending TransportPeer");
  requireRtctl(ns, {"con", "bench_TransportPeer0.rtc:images_out", "TransportPeer0.rtc:images_in"});
  // Only the receiving end is activated, since its onExecute drains the port. The source sends by
  // direct calls to send().
  requireRtctl(ns, {"act", "TransportPeer0.rtc"});

  RTC::MultiCameraImages set = makeSet();
  // 3 x 640 x 480 x 3 = 2764800 bytes, or 2.7648 MB a set.
  const double setBytes = double(kImages) * kWidth * kHeight * 3;
  // The lambda holds source, set and setBytes by reference; this works because the benchmarks run
  // before main returns.
  benchmark::RegisterBenchmark("MultiCameraImages_3x640x480_flush",
                               [&](benchmark::State& state) {
                                 for (auto _ : state) {
                                   if (!source->send(set)) {
                                     state.SkipWithError("no connection took the set");
                                     break;
                                   }
                                 }
                                 // kIsRate divides by the elapsed time, which UseRealTime makes
                                 // wall time: 100 sets in 0.5 s show as 200 sets/s and 552.96
                                 // MB/s.
                                 state.counters["sets/s"] = benchmark::Counter(
                                     double(state.iterations()), benchmark::Counter::kIsRate);
                                 state.counters["MB/s"] =
                                     benchmark::Counter(double(state.iterations()) * setBytes / 1e6,
                                                        benchmark::Counter::kIsRate);
                               })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  manager->terminate();
  // Waits for the manager's threads to end after the request to terminate.
  manager->join();
  return 0;
}
