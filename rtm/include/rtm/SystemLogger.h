// Log lines of components, written into the runtime's log file (logger.enable,
// logger.file_name, logger.log_level of rtc.conf) and nowhere else:
//   RTC_INFO(("took %d sets", count));
// The macros use a logger named rtclog in scope: the component base has one (named after
// the instance); elsewhere declare RTC::Logger rtclog("name");
#ifndef RTM_SYSTEMLOGGER_H
#define RTM_SYSTEMLOGGER_H

#include <string>

#include <coil/stringutil.h>

namespace RTC {
class Logger {
 public:
  enum LogLevel {
    RTL_SILENT,
    RTL_FATAL,
    RTL_ERROR,
    RTL_WARN,
    RTL_INFO,
    RTL_DEBUG,
    RTL_TRACE,
    RTL_VERBOSE,
    RTL_PARANOID
  };

  explicit Logger(const char* name = "") : m_name(name != 0 ? name : "") {}
  void setName(const char* name) { m_name = name != 0 ? name : ""; }
  const std::string& getName() const { return m_name; }

  // Whether a line of this level reaches the log file (TRACE and finer count as DEBUG).
  bool isValid(LogLevel level) const;
  // Writes "<name>: <message>" at the level.
  void write(LogLevel level, const std::string& message) const;

 private:
  std::string m_name;
};
}  // namespace RTC

#define RTC_LOG(LV, fmt)                     \
  do {                                       \
    if (rtclog.isValid(LV)) {                \
      rtclog.write(LV, ::coil::sprintf fmt); \
    }                                        \
  } while (0)

#define RTC_FATAL(fmt) RTC_LOG(::RTC::Logger::RTL_FATAL, fmt)
#define RTC_ERROR(fmt) RTC_LOG(::RTC::Logger::RTL_ERROR, fmt)
#define RTC_WARN(fmt) RTC_LOG(::RTC::Logger::RTL_WARN, fmt)
#define RTC_INFO(fmt) RTC_LOG(::RTC::Logger::RTL_INFO, fmt)
#define RTC_DEBUG(fmt) RTC_LOG(::RTC::Logger::RTL_DEBUG, fmt)
#define RTC_TRACE(fmt) RTC_LOG(::RTC::Logger::RTL_TRACE, fmt)
#define RTC_VERBOSE(fmt) RTC_LOG(::RTC::Logger::RTL_VERBOSE, fmt)
#define RTC_PARANOID(fmt) RTC_LOG(::RTC::Logger::RTL_PARANOID, fmt)

#endif
