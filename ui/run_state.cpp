// The start dialog's run state.
#include "ui/run_state.h"

bool extracting = false;
bool finished = false;
bool aborted = false;
void* elevatedProcess = nullptr;
