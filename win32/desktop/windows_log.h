#pragma once

// The log for Windows code: wingdi.h defines a macro ERROR (a region's result), which is also a
// level of the log. The macro goes, the level stays; nothing here reads regions.

#include <windows.h>

#ifdef ERROR
#undef ERROR
#endif

#include "core/logfile.h"
