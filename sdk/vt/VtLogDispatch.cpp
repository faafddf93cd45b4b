// Dispatch slots of the log, access-table, notice and resource calls on a virtual terminal.
#include "vt/VtDispatch.h"

void RegisterVtLogHandlers() {}
