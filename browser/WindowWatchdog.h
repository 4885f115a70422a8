#pragma once
// One pass of the watchdog over the client's own top-level windows: closes at most one dialog
// that a page or the engine left on screen. Never touches another program's windows. GUI thread.
#include <wx/window.h>

namespace quendrix {

/**
 * The hidden window that owns the client's own message boxes and forms ("TApplication"): what it
 * owns is never closed by the watchdog. Made on first use; never shown.
 */
wxWindow* ApplicationWindow();

/**
 * Closes the first shown dialog that is owned by another window of ours, is not owned by the
 * application window, has a button whose label holds "OK" or "ОК", and whose caption is shorter
 * than 3 characters after trimming blanks or whose owner's title holds "Quendrix". The close is
 * the window manager's close command, as if the member had closed it. Returns whether it closed one.
 */
bool WatchdogPass();

}  // namespace quendrix
