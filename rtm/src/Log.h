// Diagnostics of the runtime. Failures and the few notices an operator must see (where the
// program listens, under which name it is registered) go to standard error as one line
// each (and to the log file when logging is enabled); everything else only to the log file.
#ifndef RTM_SRC_LOG_H
#define RTM_SRC_LOG_H

#include <string>

namespace rtm {
enum LogLevel { kLogError = 0, kLogWarn = 1, kLogInfo = 2, kLogDebug = 3 };

// file_name empty: no log file.
void configureLog(const std::string& file_name, LogLevel level);
void closeLog();
LogLevel parseLogLevel(const std::string& text);

// Whether a line of the level reaches the log file.
bool logFileTakes(LogLevel level);
// Writes into the log file only (lines of components, whatever their level).
void logToFile(LogLevel level, const std::string& message);

void logError(const std::string& message);
void logNotice(const std::string& message);  // standard error, and the log file as INFO
void logWarn(const std::string& message);
void logInfo(const std::string& message);
void logDebug(const std::string& message);
}  // namespace rtm

#endif
