// The shaperecovery program: hosts one ShapeRecovery component.
#include "ShapeRecovery.h"

#include "common/ComponentMain.h"

static void ModuleInit(RTC::Manager* manager) {
  ShapeRecoveryInit(manager);
  common::createComponentOrAbort(manager, "ShapeRecovery");
}

int main(int argc, char** argv) { return common::runComponentProgram(argc, argv, ModuleInit); }
