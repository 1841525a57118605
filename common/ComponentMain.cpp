#include "ComponentMain.h"

#include <cstdlib>

#include "Console.h"

namespace common {

int runComponentProgram(int argc, char** argv, void (*moduleInit)(RTC::Manager*)) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(moduleInit);
  manager->activateManager();
  manager->runManager(false);
  return 0;
}

void createComponentOrAbort(RTC::Manager* manager, const char* typeName) {
  RTC::RtcBase* component = manager->createComponent(typeName);
  if (component == nullptr) {
    writeLine("Component create failed.", Stream::Err);
    std::abort();
  }
}

}  // namespace common
