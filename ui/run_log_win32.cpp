// The log file's clock: the system's local time.
#include <windows.h>

#include "ui/run_log.h"

LogTime LocalLogTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  LogTime time;
  time.year = now.wYear;
  time.month = now.wMonth;
  time.day = now.wDay;
  time.hour = now.wHour;
  time.minute = now.wMinute;
  time.second = now.wSecond;
  time.millisecond = now.wMilliseconds;
  return time;
}
