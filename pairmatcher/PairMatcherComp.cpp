// The pairmatcher and pairmatcher2 programs: each hosts one matcher component.
#include "pairmatcher/PairMatcher.h"

#include "common/ComponentMain.h"

#define PAIRMATCHER_STRING2(name) #name
#define PAIRMATCHER_STRING(name) PAIRMATCHER_STRING2(name)

static void ModuleInit(RTC::Manager* manager) {
  PAIRMATCHER_INIT(manager);
  common::createComponentOrAbort(manager, PAIRMATCHER_STRING(PAIRMATCHER_COMPONENT));
}

int main(int argc, char** argv) { return common::runComponentProgram(argc, argv, ModuleInit); }
