// The thread's OLE reference of the whole run, taken on the first need and ended at shutdown.
#include "platform/ole.h"

#include "platform/win32/system_functions.h"

namespace os {

namespace {
bool oleStarted = false;
}  // namespace

void StartOle() {
  if (oleStarted) return;
  oleStarted = true;
  OleInitialize(nullptr);
}

void EndOle() {
  if (!oleStarted) return;
  oleStarted = false;
  OleUninitialize();
}

}  // namespace os
