// Deadlines of the calls a component program makes to its peers. The program sets them
// itself through omniORB, so they hold on whichever runtime it is built: a peer that is
// stalled, swapping or hung costs the call a CORBA exception after its deadline, not the
// component's thread.
#pragma once

#include <rtm/Manager.h>

namespace common {

// Every call of the program that has no deadline of its own, above all each value an out
// port puts to a receiver, may take dataport.put_timeout seconds (10 by default; 0: no
// limit). Called once the manager is initialised.
void applyCallDeadline(RTC::Manager& manager);

// Calls through provider (a service port's consumer reference) may take
// serviceport.call_timeout seconds (3 by default; 0: no limit). Called before the calls,
// as the reference changes with the port's connections.
void boundServiceCalls(CORBA::Object_ptr provider);

}  // namespace common
