/*
 * Maps the component logger's levels onto the coarser levels of the log file and passes messages
 * on, prefixed with the logger's name if it has one.
 */
#include <rtm/SystemLogger.h>

#include "Log.h"

namespace RTC {
namespace {
// RTL_SILENT is listed for completeness: both callers reject it first.
rtm::LogLevel fileLevel(Logger::LogLevel level) {
  switch (level) {
    case Logger::RTL_SILENT:
    case Logger::RTL_FATAL:
    case Logger::RTL_ERROR:
      return rtm::kLogError;
    case Logger::RTL_WARN:
      return rtm::kLogWarn;
    case Logger::RTL_INFO:
      return rtm::kLogInfo;
    default:
      return rtm::kLogDebug;
  }
}
}  // namespace

bool Logger::isValid(LogLevel level) const {
  return level != RTL_SILENT && rtm::logFileTakes(fileLevel(level));
}

void Logger::write(LogLevel level, const std::string& message) const {
  if (level == RTL_SILENT) {
    return;
  }
  rtm::logToFile(fileLevel(level), m_name.empty() ? message : m_name + ": " + message);
}
}  // namespace RTC
