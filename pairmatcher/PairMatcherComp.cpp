// The pairmatcher and pairmatcher2 programs: each hosts one matcher component, the second
// (PAIRMATCHER_SECOND_BUILD) the one under the second set of names.
#include "pairmatcher/PairMatcher.h"

#include "common/ComponentMain.h"

static void ModuleInit(RTC::Manager* manager) {
#ifdef PAIRMATCHER_SECOND_BUILD
  PairMatcher2Init(manager);
  common::createComponentOrAbort(manager, "PairMatcher2");
#else
  PairMatcherInit(manager);
  common::createComponentOrAbort(manager, "PairMatcher");
#endif
}

int main(int argc, char** argv) { return common::runComponentProgram(argc, argv, ModuleInit); }
