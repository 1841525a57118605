/*
 * Runs the component as a program, registering its factory before an instance is created.
 */
#include "SurfaceDisplay.h"
#include "common/ComponentMain.h"

static void ModuleInit(RTC::Manager* manager) {
  SurfaceDisplayInit(manager);
  common::createComponentOrAbort(manager, "SurfaceDisplay");
}

int main(int argc, char** argv) { return common::runComponentProgram(argc, argv, ModuleInit); }
