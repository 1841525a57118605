// The matchresultsender test program: hosts one MatchResultSender component.
#include "MatchResultSender.h"

#include "common/ComponentMain.h"

static void ModuleInit(RTC::Manager* manager) {
  MatchResultSenderInit(manager);
  common::createComponentOrAbort(manager, "MatchResultSender");
}

int main(int argc, char** argv) { return common::runComponentProgram(argc, argv, ModuleInit); }
