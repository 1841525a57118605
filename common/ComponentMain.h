// The program entry every component program shares.
#pragma once

#include <rtm/Manager.h>

namespace common {

// Initialises the manager with the command line, runs moduleInit on it and hands the
// calling thread to the manager until shutdown. Returns the program's exit status.
// helpNotes, when given, are printed by --help after the options.
int runComponentProgram(int argc, char** argv, void (*moduleInit)(RTC::Manager*),
                        const char* helpNotes = nullptr);

// Creates the one component of the program; without it the program cannot work, so a
// failure writes "Component create failed." to standard error and aborts.
void createComponentOrAbort(RTC::Manager* manager, const char* typeName);

}  // namespace common
