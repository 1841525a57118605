/*
 * Runs the video feeder as a program of its own, creating it at start-up.
 */
#include "VideoFeeder.h"
#include "common/ComponentMain.h"

static void ModuleInit(RTC::Manager* manager) {
  VideoFeederInit(manager);
  common::createComponentOrAbort(manager, "VideoFeeder");
}

int main(int argc, char** argv) { return common::runComponentProgram(argc, argv, ModuleInit); }
