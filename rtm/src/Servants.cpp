/*
 * Activation lets the POA assign the object id and builds the reference from it; deactivation
 * looks that id up again from the servant, so callers need not store it.
 */
#include "Servants.h"

namespace rtm {
CORBA::Object_ptr activateServant(PortableServer::POA_ptr poa,
                                  PortableServer::ServantBase* servant) {
  PortableServer::ObjectId_var oid = poa->activate_object(servant);
  return poa->id_to_reference(oid);
}

void deactivateServant(PortableServer::POA_ptr poa, PortableServer::ServantBase* servant) {
  if (CORBA::is_nil(poa)) {
    return;
  }
  try {
    PortableServer::ObjectId_var oid = poa->servant_to_id(servant);
    poa->deactivate_object(oid);
  } catch (const CORBA::Exception&) {}
}
}  // namespace rtm
