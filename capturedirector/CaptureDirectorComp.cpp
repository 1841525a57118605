#include <malloc.h>

#include "CaptureDirector.h"
#include "common/ComponentMain.h"

static void ModuleInit(RTC::Manager* manager) {
  CaptureDirectorInit(manager);
  common::createComponentOrAbort(manager, "CaptureDirector");
}

int main(int argc, char** argv) {
  // Image sets are allocated and freed on the ORB's threads and this one, each in its own
  // heap; a fixed threshold puts every buffer of an image in memory of its own, given back
  // to the system when freed, so a flood of sets leaves no heaps grown for good.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  return common::runComponentProgram(argc, argv, ModuleInit);
}
