/*
 * Standalone program whose ModuleInit registers the factory first, because creation by name
 * depends on it.
 */
#include "CaptureDirector.h"
#include "common/ComponentMain.h"

static void ModuleInit(RTC::Manager* manager) {
  CaptureDirectorInit(manager);
  common::createComponentOrAbort(manager, "CaptureDirector");
}

int main(int argc, char** argv) { return common::runComponentProgram(argc, argv, ModuleInit); }
