// PointPairer: waits for the paths of four trajectory files and of the file to write, pairs
// the trajectories the two reconstructions share and writes the corresponding-point file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The middleware's types, manager, component base and ports.
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataInPort.h>

#include "pointpairer/TrajectoryMatcher.h"

class PointPairer : public RTC::DataFlowComponentBase {
 public:
  explicit PointPairer(RTC::Manager* manager);
  ~PointPairer() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onAborting(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onReset(RTC::UniqueId ec_id) override;

 private:
  void takeInputs();
  void process();
  bool checkPathList(const std::vector<std::string>& paths);
  bool checkSavePath(const std::string& path);
  bool readTrajectoryFiles(const std::vector<std::string>& paths);
  bool matchAndWrite();
  mapchain::AxisLimits axisLimits() const;
  void clearTrajectories();

  RTC::TimedStringSeq m_trajectPath;
  RTC::InPort<RTC::TimedStringSeq> m_trajectPathIn;
  RTC::TimedString m_saveFilePath;
  RTC::InPort<RTC::TimedString> m_saveFilePathIn;

  int m_max_axis_x;
  int m_max_axis_y;

  uint8_t m_stage;
  uint8_t m_prevStage;
  bool m_pathListReady;
  bool m_outputPathReady;

  mapchain::TrajectoryLists m_trajectories;
  mapchain::SourceFileNames m_fileNames;
  std::string m_outputPath;
};

extern "C" {
void PointPairerInit(RTC::Manager* manager);
}
