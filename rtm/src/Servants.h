// Registering the runtime's servants with the POA and withdrawing them.
#ifndef RTM_SRC_SERVANTS_H
#define RTM_SRC_SERVANTS_H

#include <omniORB4/CORBA.h>

namespace rtm {
// Activates servant in poa and answers its object reference.
CORBA::Object_ptr activateServant(PortableServer::POA_ptr poa,
                                  PortableServer::ServantBase* servant);
// Deactivates servant; one that is not active (or a nil poa) is left alone.
void deactivateServant(PortableServer::POA_ptr poa, PortableServer::ServantBase* servant);
}  // namespace rtm

#endif
