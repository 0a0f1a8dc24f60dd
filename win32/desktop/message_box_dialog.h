#pragma once

// The service-message box (TvxMgsBox1) as a modal Win32 dialog: the message with its links in
// a SysLink control, a "Do not remind me again" check box and an OK button, 419 x 204 pixels
// of client area centred on the screen.

#include <windows.h>

#include <string>

namespace win32 {

// The controls' identifiers, for whoever drives the dialog from outside (the tests).
constexpr int kMessageBoxCheckBoxId = 1001;
constexpr int kMessageBoxTextId = 1002;

// Shows the box modally, owned by `Owner` (may be nullptr); whether the check box was ticked
// when it closed, by its OK button, its close button or Escape. A dialog that cannot be shown
// is logged and answers "not ticked". A click on a link opens its target through
// platform::OpenUrl when it is a web or mail link; any other target is logged and not opened.
bool ShowMessageBoxDialog(HWND Owner, const std::string& Title, const std::string& MessageText);

}  // namespace win32
