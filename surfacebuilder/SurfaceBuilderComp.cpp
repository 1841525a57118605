/*
 * Runs the component program with a module hook that calls SurfaceBuilderInit before asking for
 * the "SurfaceBuilder" component.
 */
#include "SurfaceBuilder.h"
#include "common/ComponentMain.h"

static void ModuleInit(RTC::Manager* manager) {
  SurfaceBuilderInit(manager);
  common::createComponentOrAbort(manager, "SurfaceBuilder");
}

int main(int argc, char** argv) { return common::runComponentProgram(argc, argv, ModuleInit); }
