// The pointpairer program: hosts one PointPairer component.
#include "PointPairer.h"

#include "common/ComponentMain.h"

static void ModuleInit(RTC::Manager* manager) {
  PointPairerInit(manager);
  common::createComponentOrAbort(manager, "PointPairer");
}

int main(int argc, char** argv) { return common::runComponentProgram(argc, argv, ModuleInit); }
