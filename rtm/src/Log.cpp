/*
 * Writes the runtime's diagnostics to standard error and to an optional log file. The leveled log
 * functions go through write, which takes g_logMutex once and hands the line on to
 * writeFileLocked; logToFile takes the same path without the standard error part. configureLog and
 * closeLog swap or close the file under that mutex, so no line goes to a closed file. Until
 * configureLog opens a file, the file part does nothing.
 */
#include "Log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include <coil/stringutil.h>

namespace rtm {
namespace {
// Guards the two variables below and keeps lines from different threads whole.
std::mutex g_logMutex;
FILE* g_logFile = 0;
LogLevel g_level = kLogInfo;

const char* levelName(LogLevel level) {
  switch (level) {
    case kLogError:
      return "ERROR";
    case kLogWarn:
      return "WARNING";
    case kLogInfo:
      return "INFO";
    default:
      return "DEBUG";
  }
}

// The caller holds g_logMutex. A smaller level is more severe: with g_level at kLogWarn (1),
// errors (0) and warnings (1) pass and kLogInfo (2) is dropped.
void writeFileLocked(LogLevel level, const std::string& message) {
  if (g_logFile != 0 && level <= g_level) {
    char stamp[32];
    std::time_t now = std::time(0);
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::fprintf(g_logFile, "%s %s: %s\n", stamp, levelName(level), message.c_str());
    std::fflush(g_logFile);
  }
}

void write(LogLevel level, const std::string& message, bool console = false) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (level == kLogError || console) {
    std::fprintf(stderr, "rtm: %s\n", message.c_str());
    std::fflush(stderr);
  }
  writeFileLocked(level, message);
}
}  // namespace

void configureLog(const std::string& file_name, LogLevel level) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_logFile != 0) {
    std::fclose(g_logFile);
    g_logFile = 0;
  }
  g_level = level;
  if (!file_name.empty()) {
    g_logFile = std::fopen(file_name.c_str(), "a");
    if (g_logFile == 0) {
      std::fprintf(stderr, "rtm: cannot open the log file %s\n", file_name.c_str());
      std::fflush(stderr);
    }
  }
}

void closeLog() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_logFile != 0) {
    std::fclose(g_logFile);
    g_logFile = 0;
  }
}

// Text that matches nothing gives kLogInfo. "trace" and "verbose" match as prefixes, so "trace2"
// also gives kLogDebug.
LogLevel parseLogLevel(const std::string& text) {
  std::string level = coil::normalize(text);
  if (level == "fatal" || level == "error" || level == "silent") {
    return kLogError;
  }
  if (level == "warn" || level == "warning") {
    return kLogWarn;
  }
  if (level == "debug" || level.compare(0, 5, "trace") == 0 ||
      level.compare(0, 7, "verbose") == 0 || level == "paranoid") {
    return kLogDebug;
  }
  return kLogInfo;
}

bool logFileTakes(LogLevel level) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  return g_logFile != 0 && level <= g_level;
}

void logToFile(LogLevel level, const std::string& message) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  writeFileLocked(level, message);
}

void logError(const std::string& message) { write(kLogError, message); }
void logNotice(const std::string& message) { write(kLogInfo, message, true); }
void logWarn(const std::string& message) { write(kLogWarn, message); }
void logInfo(const std::string& message) { write(kLogInfo, message); }
void logDebug(const std::string& message) { write(kLogDebug, message); }
}  // namespace rtm
