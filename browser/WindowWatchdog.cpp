/*
 * Finds and closes stray dialogs among the process's GTK top-level windows, at most one per call,
 * and spares those owned by the hidden application frame. WatchdogPass walks the top-level list
 * and filters each window by visibility, dialog type and owner. It then uses TrimBlanks on the
 * caption and HasOkButton on the widget tree to decide whether to close it. IsApplicationWindow
 * compares owners against ApplicationWindow, which creates that frame on its first call.
 */
#include "browser/WindowWatchdog.h"

#include <wx/frame.h>

#include <gtk/gtk.h>

#include <string>

namespace quendrix {
namespace {

const char* const kProductName = "Quendrix";

// Buttons in the dialog's widget tree, in order; the first whose label holds "OK" or "ОК" counts.
bool HasOkButton(GtkWidget* widget) {
  if (GTK_IS_BUTTON(widget)) {
    const char* label = gtk_button_get_label(GTK_BUTTON(widget));
    if (label && (strstr(label, "OK") || strstr(label, "ОК"))) return true;
  }
  if (!GTK_IS_CONTAINER(widget)) return false;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  bool found = false;
  for (GList* c = children; c && !found; c = c->next) found = HasOkButton(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

// Strips only space characters from both ends, not tabs or newlines. A null title or a title of
// spaces only gives an empty string, and "  OK  " becomes "OK".
std::string TrimBlanks(const char* text) {
  std::string s = text ? text : "";
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Compares against the wx frame's GTK handle. Calling ApplicationWindow here creates the hidden
// frame if it does not exist yet.
bool IsApplicationWindow(GtkWindow* window) {
  wxWindow* app = ApplicationWindow();
  return app && GTK_WIDGET(window) == app->GetHandle();
}

}  // namespace

wxWindow* ApplicationWindow() {
  // The function-local static builds the frame once, on the first call, and wxFRAME_NO_TASKBAR
  // keeps it off the taskbar.
  static wxFrame* window = [] {
    auto* frame = new wxFrame(nullptr, wxID_ANY, kProductName, wxDefaultPosition, wxDefaultSize,
                              wxDEFAULT_FRAME_STYLE | wxFRAME_NO_TASKBAR, "TApplication");
    return frame;
  }();
  return window;
}

bool WatchdogPass() {
  GList* windows = gtk_window_list_toplevels();
  bool closed = false;
  // The loop stops after the first close, so later dialogs wait for the next pass.
  for (GList* w = windows; w && !closed; w = w->next) {
    GtkWindow* popup = GTK_WINDOW(w->data);
    if (!gtk_widget_get_visible(GTK_WIDGET(popup)) || !GTK_IS_DIALOG(popup)) continue;
    GtkWindow* owner = gtk_window_get_transient_for(popup);
    // Skips unowned dialogs, dialogs that own themselves, and dialogs owned by the hidden
    // application frame.
    if (!owner || owner == popup || IsApplicationWindow(owner)) continue;
    const std::string caption = TrimBlanks(gtk_window_get_title(popup));
    const char* ownerTitle = gtk_window_get_title(owner);
    // Counts UTF-8 characters, not bytes, so a two-letter Cyrillic caption of four bytes still
    // counts as short.
    const bool shortCaption = g_utf8_strlen(caption.c_str(), -1) < 3;
    const bool ownedByMainWindow = ownerTitle && strstr(ownerTitle, kProductName);
    if ((shortCaption || ownedByMainWindow) && HasOkButton(GTK_WIDGET(popup))) {
      gtk_window_close(popup);
      closed = true;
    }
  }
  // Frees only the list, because gtk_window_list_toplevels does not add references to the windows
  // in it.
  g_list_free(windows);
  return closed;
}

}  // namespace quendrix
