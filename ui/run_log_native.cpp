// The log file's clock natively: the C library's local time.
#include <chrono>
#include <ctime>

#include "ui/run_log.h"

// Splits one reading of the system clock into local calendar fields and milliseconds, so that both
// describe the same instant.
LogTime LocalLogTime() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  auto since = now.time_since_epoch();
  LogTime time;
  time.year = unsigned(local.tm_year + 1900);
  time.month = unsigned(local.tm_mon + 1);
  time.day = unsigned(local.tm_mday);
  time.hour = unsigned(local.tm_hour);
  time.minute = unsigned(local.tm_min);
  time.second = unsigned(local.tm_sec);
  // The seconds value carries no fraction, so it comes from the epoch count: 12345 ms leaves 345.
  time.millisecond =
      unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000);
  return time;
}
