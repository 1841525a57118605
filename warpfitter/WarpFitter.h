// WarpFitter: waits for the path of a corresponding-point file and of the coefficient file
// to write, fits the coefficients and writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The middleware's types, manager, component base and ports.
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataInPort.h>

#include "mapchain/CorrespondenceFile.h"

class WarpFitter : public RTC::DataFlowComponentBase {
 public:
  explicit WarpFitter(RTC::Manager* manager);
  ~WarpFitter() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onFinalize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onAborting(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onReset(RTC::UniqueId ec_id) override;

 private:
  // takeInputs and process are the stage handlers that onExecute passes on. They alone move
  // m_stage between activations, and the functions below serve them.
  void takeInputs();
  void process();
  bool checkInputPath(const std::string& path);
  bool checkSavePath(const std::string& path);
  bool readInputFile(const std::string& path);
  bool computeAndWrite();
  void clearRows();

  // Each port is constructed with the data member above it and read() fills that member, so the
  // data must be declared first.
  RTC::TimedString m_correspondencePointData;
  RTC::InPort<RTC::TimedString> m_correspondencePointDataIn;
  RTC::TimedString m_saveAffineFilename;
  RTC::InPort<RTC::TimedString> m_saveAffineFilenameIn;

  // Holds a Stage value, or 0 before the first activation. m_prevStage goes with it to runStages
  // and is reset at activation.
  uint8_t m_stage;
  uint8_t m_prevStage;
  // Set once the input has been accepted, and cleared when both are present and processing starts.
  bool m_inputReady;
  bool m_outputPathReady;

  // All rows of the accepted file; m_keptRows is the selection from them, replaced at each fit.
  std::vector<mapchain::CorrespondenceRow> m_rows;
  std::vector<mapchain::CorrespondenceRow> m_keptRows;
  // Name and extension only, whereas m_outputPath is the full path.
  std::string m_inputName;
  std::string m_outputPath;
};

extern "C" {
void WarpFitterInit(RTC::Manager* manager);
}
