// OLE for the module's one thread, started on the first need: the shell objects (links,
// programs started through the shell, the elevated copy), the folder browser and the HTML
// views need it, an extraction does not. Under Wine OLE makes a window, and the first window
// of a session starts the desktop process, so a run that needs none never starts it. Windows
// only (win32/ole_win32.cpp).
#pragma once

namespace os {

// OleInitialize once; later calls do nothing.
void StartOle();
// OleUninitialize when StartOle started it; at shutdown.
void EndOle();

}  // namespace os
