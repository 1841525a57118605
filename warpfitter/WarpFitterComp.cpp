// The warpfitter program: hosts one WarpFitter component.
#include "WarpFitter.h"

#include "common/ComponentMain.h"

static void ModuleInit(RTC::Manager* manager) {
  WarpFitterInit(manager);
  common::createComponentOrAbort(manager, "WarpFitter");
}

int main(int argc, char** argv) { return common::runComponentProgram(argc, argv, ModuleInit); }
