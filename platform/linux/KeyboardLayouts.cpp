/*
 * Reads the installed XKB layouts from the X server's root-window property through GDK's X11
 * display, and gives an empty list for any display that is not X11. The locale comes from
 * environment variables in the usual precedence order.
 */
#include "platform/KeyboardLayouts.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>

namespace quendrix {

std::vector<std::string> InstalledKeyboardLayouts() {
  std::vector<std::string> layouts;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return layouts;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // The server keeps the active XKB configuration on the root window: rules, model, layouts,
  // variants and options as NUL-separated strings.
  Atom names = XInternAtom(x, "_XKB_RULES_NAMES", True);
  // Because only_if_exists is True, a server that never set the property yields None here instead
  // of a newly created atom.
  if (names == None) return layouts;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units, so at most 4096 bytes are read.
  if (XGetWindowProperty(x, DefaultRootWindow(x), names, 0, 1024, False, XA_STRING, &type, &format, &count, &after,
                         &data) != Success || !data)
    return layouts;
  std::vector<std::string> parts;
  std::string current;
  for (unsigned long i = 0; i < count; ++i) {
    if (data[i] == '\0') {
      parts.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  // For "evdev\0pc105\0us,ru\0", parts[2] is "us,ru".
  parts.push_back(current);
  XFree(data);
  if (parts.size() < 3) return layouts;
  const std::string& list = parts[2];
  size_t pos = 0;
  // Using <= lets the last item be taken; empty items are skipped, so "us,,ru" gives "us" and
  // "ru".
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string::npos) comma = list.size();
    if (comma > pos) layouts.push_back(list.substr(pos, comma - pos));
    pos = comma + 1;
  }
  return layouts;
}

std::string UserLocaleName() {
  // LC_ALL overrides LC_MESSAGES, which overrides LANG; an empty value counts as unset.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "C";
}

}  // namespace quendrix
