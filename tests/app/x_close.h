#pragma once
// Closing a window of another X client as a window manager's close button does. Kept apart
// from the tests because Xlib's headers define macros (Status, None, Bool) that clash with
// GoogleTest's and Qt's.

#include <string>

namespace triage::test {

// Sends WM_DELETE_WINDOW to `window` on the X display `display` (":N"). Returns false when the
// display cannot be opened or the message not sent.
bool RequestWindowClose(const std::string& display, unsigned long window);

}  // namespace triage::test
