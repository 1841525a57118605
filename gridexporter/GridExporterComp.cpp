// The gridexporter program: one GridExporter component on the middleware.
#include "GridExporter.h"
#include "common/ComponentMain.h"

static void ModuleInit(RTC::Manager* manager) {
  GridExporterInit(manager);
  common::createComponentOrAbort(manager, "GridExporter");
}

int main(int argc, char** argv) { return common::runComponentProgram(argc, argv, ModuleInit); }
