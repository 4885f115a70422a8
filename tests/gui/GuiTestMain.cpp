// main() of the GUI tests: a wx application whose loop the tests turn themselves (PumpUntil).
#include <glib.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/window.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "service/Cp1251.h"
#include "settings/SettingsFile.h"
#include "tests/gui/GuiTest.h"

// Last: the X11 headers define names (None, Bool) that others use.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace guitest {

// Checks done() before each turn, so a condition that already holds returns true at once without
// running any events. Each turn runs every GLib source that is ready without blocking, then wx's
// pending and idle events, then sleeps. The deadline is checked only after done() has failed, so
// false comes back only when the limit has passed and done() still fails.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // With FALSE this never waits, and it returns whether it dispatched anything, so the loop ends
    // once nothing is ready.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // There is no wx application before wxEntryStart has run, for example when gtest only lists
    // the tests.
    if (wxTheApp) {
      wxTheApp->ProcessPendingEvents();
      wxTheApp->ProcessIdle();
    }
    // A 2 ms pause keeps the wait from spinning the CPU between turns.
    g_usleep(2000);
  }
  return true;
}

// One pass of the same turn PumpUntil takes, with no waiting. Events that the handlers post during
// the pass may still be pending when it returns.
void Flush() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  if (wxTheApp) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
}

// Reads the command's whole output in 512-byte chunks. If popen fails the result is empty, and the
// exit status is never looked at. Every trailing '\n' is removed, not just one, and '\r' is kept.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 512> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quendrix-gui-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, which is why it gets the string's own writable buffer.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a folder that can't be removed is
  // left behind silently.
  std::filesystem::remove_all(path_, ec);
}

EnvVar::EnvVar(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // The previous value is taken before anything changes, so the destructor can put back exactly
  // that value or unset a variable that did not exist.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

EnvVar::~EnvVar() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

// Members are built in declaration order, so root_ exists before the paths use it. The EnvVars set
// HOME and XDG_RUNTIME_DIR and unset XDG_CONFIG_HOME. Destruction runs in reverse, so the
// variables are restored before the folder is removed.
ClientFolder::ClientFolder()
    : work_(root_.path() / "work"),
      home_(root_.path() / "home"),
      runtime_(root_.path() / "run"),
      homeVar_("HOME", home_.string()),
      runtimeVar_("XDG_RUNTIME_DIR", runtime_.string()),
      configVar_("XDG_CONFIG_HOME", std::nullopt) {
  std::filesystem::create_directories(work_ / "res");
  std::filesystem::create_directories(work_ / "defaults" / "profile");
  // copy_file throws if the blank page is missing from the source tree, which fails the test at
  // construction.
  std::filesystem::copy_file(SourceDir() / "res" / "index.html", work_ / "res" / "index.html");
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(runtime_);
  // owner_all leaves the runtime folder at mode 0700, owner-only access, which is what
  // XDG_RUNTIME_DIR requires.
  std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
}

void ClientFolder::WriteSettings(const std::string& content) const {
  // The temporary stream writes the bytes unchanged and closes at the end of the statement, so the
  // file is complete before the window reads it.
  std::ofstream(quendrix::SettingsPath(work_), std::ios::binary) << content;
}

void ClientFolder::RememberEmail(const std::string& emailUtf8) const {
  // The e-mail is converted from UTF-8 to CP1251 before WriteSettingsFile receives it.
  if (!quendrix::WriteSettingsFile(quendrix::SettingsPath(work_), true, quendrix::Utf8ToCp1251(emailUtf8))) {
    throw std::runtime_error("settings file not written");
  }
}

// connect_after runs the counters after the default handlers, and returning FALSE lets the event
// go on. The counters point into this object, so it has to outlive the window's map and unmap
// signals.
MapNotices::MapNotices(wxWindow* window) {
  auto* widget = static_cast<GtkWidget*>(window->GetHandle());
  // The unary + in the connects below turns this capture-less lambda into the plain function
  // pointer that G_CALLBACK needs.
  auto count = [](GtkWidget*, GdkEvent*, gpointer counter) -> gboolean {
    ++*static_cast<int*>(counter);
    return FALSE;
  };
  g_signal_connect_after(widget, "map-event", G_CALLBACK(+count), &maps);
  g_signal_connect_after(widget, "unmap-event", G_CALLBACK(+count), &unmaps);
}

// Gives 0 for a null window and for a widget that has no GdkWindow yet.
unsigned long XWindowOf(wxWindow* window) {
  GtkWidget* widget = window ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
  GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
  return gdk ? gdk_x11_window_get_xid(gdk) : 0;
}

std::filesystem::path SourceDir() { return QUENDRIX_SOURCE_DIR; }
std::filesystem::path ClientBinary() { return QUENDRIX_CLIENT_BINARY; }

}  // namespace guitest

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    // Listing the tests returns before wx starts, so it needs no display; strncmp over 18
    // characters matches the option by its prefix.
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return RUN_ALL_TESTS();
  }
  wxApp::SetInstance(new wxApp());
  // wxEntryStart sets wx up without entering its event loop. From here on the tests turn the loop
  // themselves through PumpUntil and Flush.
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 1;
  wxImage::AddHandler(new wxPNGHandler);
  // SetActiveTarget hands back the previous log target, which is deleted here.
  delete wxLog::SetActiveTarget(new wxLogStderr);  // never a log dialog
  // A toolkit assertion fails the test that caused it instead of opening a dialog.
  wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                        const wxString& msg) {
    ADD_FAILURE() << "wx assertion at " << file << ":" << line << " in " << func << ": " << cond << " " << msg;
  });
  const int rc = RUN_ALL_TESTS();
  // The application's OnExit runs before wxEntryCleanup, after every test has finished.
  wxTheApp->OnExit();
  wxEntryCleanup();
  return rc;
}
