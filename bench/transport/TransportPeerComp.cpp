/*
 * Runs a component program whose init step registers the TransportPeer factory, then creates one
 * instance.
 */
#include "TransportPeer.h"
#include "common/ComponentMain.h"

static void ModuleInit(RTC::Manager* manager) {
  TransportPeerInit(manager);
  common::createComponentOrAbort(manager, "TransportPeer");
}

int main(int argc, char** argv) { return common::runComponentProgram(argc, argv, ModuleInit); }
