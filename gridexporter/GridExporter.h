// GridExporter: waits for the lists of coefficient files, object files and images of a map,
// reads them, and converts the whole chain into VRML worlds with JPEG textures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The middleware's types, manager, component base and ports.
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataInPort.h>

#include "gridexporter/MapConverter.h"
#include "gridexporter/MapInputs.h"

class GridExporter : public RTC::DataFlowComponentBase {
 public:
  explicit GridExporter(RTC::Manager* manager);
  ~GridExporter() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onAborting(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onReset(RTC::UniqueId ec_id) override;

 private:
  void takeInputs();
  void process();

  RTC::TimedStringSeq m_calcFilePath;
  RTC::InPort<RTC::TimedStringSeq> m_calcFilePathIn;
  RTC::TimedStringSeq m_objFilePath;
  RTC::InPort<RTC::TimedStringSeq> m_objFilePathIn;
  RTC::TimedStringSeq m_imgFilePath;
  RTC::InPort<RTC::TimedStringSeq> m_imgFilePathIn;

  uint8_t m_stage;
  uint8_t m_prevStage;
  bool m_calcReady;
  bool m_objReady;
  bool m_imgReady;

  mapchain::MapInputs m_inputs;
  mapchain::MapConverter m_converter;
};

extern "C" {
void GridExporterInit(RTC::Manager* manager);
}
