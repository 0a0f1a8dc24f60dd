#pragma once

// Resource numbers of the window design, shared by the program and win32/PodManager.rc. The
// model pictures 1 to 8 are numbered by assets/model_table.h.

#define kBackgroundBitmap 9  // 497 x 299, the window's shape
#define kMainBitmap 10       // 497 x 220, the middle band
#define kConnectedIcon 1     // tray icon: device connected
#define kIdleIcon 2          // tray icon: idle
// The program's icon is named MAINICON: a named icon sorts before the numbered ones, so the
// shell shows it for the executable.
