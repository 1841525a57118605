/*
 * Hosts RtmProbe in a program of its own. ModuleInit is handed to the manager before activation;
 * it registers the factory first, because createComponent depends on it.
 */
#include <cstdlib>

#include "RtmProbe.h"

#include "common/Console.h"

static void ModuleInit(RTC::Manager* manager) {
  RtmProbeInit(manager);
  if (manager->createComponent("RtmProbe") == 0) {
    common::writeLine("Component create failed.", common::Stream::Err);
    abort();
  }
}

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(ModuleInit);
  manager->activateManager();
  manager->runManager(false);
  return 0;
}
