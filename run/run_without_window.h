// Temporary stand-in for the start dialog while the module is built without it: the dialog's
// set-up phases and its start button's sequence, without a window. Only a silent run goes as
// far as the extraction; with nobody to confirm it, any other run ends as cancelled. Removed
// once the module always has STARTDLG.
#pragma once

void RunWithoutWindow();
