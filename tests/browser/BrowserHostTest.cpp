// The real engine under Xvfb against the local service's demo pages: what sites receive, pages
// that try to stop the cycle, progress, the blank page, the advert view and the watchdog.
#include <wx/frame.h>
#include <wx/msgdlg.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "browser/AdvertView.h"
#include "browser/BrowserHost.h"
#include "browser/WindowWatchdog.h"
#include "browser/WorkThread.h"
#include "tests/support/ExchangeProcess.h"
#include "tests/support/WxTestMain.h"

namespace quendrix {
namespace {

namespace fs = std::filesystem;
using test::ExchangeProcess;
using test::PumpUntil;
using namespace std::chrono_literals;

// The service's demo pages, a frame with the browser in it, and a working folder of its own.
class BrowserHostTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/quendrix-browser-XXXXXX";
    workDir_ = mkdtemp(tmpl);
    fs::create_directories(workDir_ / "res");
    // The blank page is looked up under res/ of the current folder, so the test writes it there
    // and moves the process into that folder.
    std::ofstream(workDir_ / "res" / "index.html") << "<html><body>blank</body></html>";
    oldDir_ = fs::current_path();
    fs::current_path(workDir_);

    frame_ = new wxFrame(nullptr, wxID_ANY, "Quendrix", wxDefaultPosition, wxSize(800, 600));
    BrowserHost::Handlers handlers;
    // Every progress value is kept, and WaitForLoaded looks at the last one.
    handlers.progress = [this](int progress, int) { progress_.push_back(progress); };
    handlers.statusText = [this](const wxString& text) { status_.push_back(text); };
    // Dialogs are reported as suppressed throughout these tests.
    handlers.dialogsSuppressed = [] { return true; };
    browser_ = BrowserHost::Create(frame_, handlers);
    browser_->Window()->SetSize(frame_->GetClientSize());
    frame_->Show();
  }

  void TearDown() override {
    // The browser is released before its frame, and the pump lets the deferred frame destroy run
    // before the folder is removed.
    browser_.reset();
    frame_->Destroy();
    test::Pump(50ms);
    fs::current_path(oldDir_);
    fs::remove_all(workDir_);
  }

  std::string Url(const std::string& path) { return "http://" + service_.Host() + path; }

  // The logged requests for a path (query ignored).
  std::vector<nlohmann::json> Requests(const std::string& path) {
    std::vector<nlohmann::json> out;
    for (auto& r : service_.RequestLog())
      if (r["path"] == path) out.push_back(r);
    return out;
  }

  bool WaitForRequest(const std::string& path, size_t count = 1) {
    // Request counts are cumulative over a test, so callers pass the total they expect, not how
    // many more.
    return PumpUntil([&] { return Requests(path).size() >= count; }, 20s);
  }

  bool WaitForLoaded(const std::string& urlPrefix) {
    return PumpUntil([&] {
      // Loaded means the address starts with the prefix and the last progress value is 100; Go
      // clears progress so an earlier load cannot satisfy this.
      return browser_->CurrentUrl().rfind(urlPrefix, 0) == 0 && !progress_.empty() && progress_.back() == 100;
    }, 20s);
  }

  void Go(const std::string& url, const Text& extraHeaders = "") {
    progress_.clear();
    // Flags 4 and no referrer or post data, as the surf cycle uses for a site.
    browser_->Navigate(url, 4, "", "", extraHeaders);
  }

  // Headers are logged as [name, value] pairs and the first match wins; present tells an empty
  // value apart from a missing header.
  static std::string Header(const nlohmann::json& request, const std::string& name, bool* present = nullptr) {
    for (const auto& h : request["headers"])
      if (h[0] == name) {
        if (present) *present = true;
        return h[1];
      }
    if (present) *present = false;
    return {};
  }

  ExchangeProcess service_;
  fs::path workDir_, oldDir_;
  wxFrame* frame_ = nullptr;
  std::unique_ptr<BrowserHost> browser_;
  std::vector<int> progress_;
  std::vector<wxString> status_;
};

TEST_F(BrowserHostTest, SitesReceiveTheMembersUserAgentLanguagesAndReferer) {
  browser_->SetUserAgent("QuendrixTest/1.0 (member agent)");
  browser_->SetLanguages("ru-RU", {"ru-RU", "ru", "en-US", "en"});

  // A given referer, a Referer line with an empty value that must still be sent, and no line at
  // all, which must send none.
  struct Case {
    Text extraHeaders;
    bool refererPresent;
    std::string referer;
  } cases[] = {
      {"Referer: http://referer.quendrix.test/page\r\n", true, "http://referer.quendrix.test/page"},
      {"Referer: \r\n", true, ""},
      {"", false, ""},
  };
  size_t n = 0;
  for (const auto& c : cases) {
    Go(Url("/demo/headers"), c.extraHeaders);
    // n counts the requests for the path so far, so each case waits for one more than the last.
    ASSERT_TRUE(WaitForRequest("/demo/headers", ++n));
    const auto request = Requests("/demo/headers").back();
    EXPECT_EQ(Header(request, "User-Agent"), "QuendrixTest/1.0 (member agent)");
    // The member's first languages must lead the header.
    EXPECT_EQ(Header(request, "Accept-Language").rfind("ru-RU,ru;", 0), 0u) << Header(request, "Accept-Language");
    EXPECT_NE(Header(request, "Accept-Language").find("en-US"), std::string::npos);
    bool present = false;
    EXPECT_EQ(Header(request, "Referer", &present), c.referer);
    EXPECT_EQ(present, c.refererPresent) << c.extraHeaders;
    // Waiting for the load keeps the next case's request from overlapping this one.
    ASSERT_TRUE(WaitForLoaded(Url("/demo/headers")));
  }
}

TEST_F(BrowserHostTest, ScriptDialogsAndWindowsNeverBlockTheNextNavigation) {
  for (const std::string page : {"/demo/dialogs", "/demo/alert-loop", "/demo/beforeunload", "/demo/popup"}) {
    Go(Url(page));
    ASSERT_TRUE(WaitForLoaded(Url(page))) << page;
    // Each page gets half a second for its scripts before the next navigation is tried.
    test::Pump(500ms);  // let the page's scripts run their dialogs
    // Counted before navigating, so only a new request can pass the wait.
    const size_t before = Requests("/demo/plain").size();
    Go(Url("/demo/plain"));
    EXPECT_TRUE(WaitForRequest("/demo/plain", before + 1)) << page << " kept the browser from moving on";
    ASSERT_TRUE(WaitForLoaded(Url("/demo/plain"))) << page;
  }
  // window.open() got null: the pop-up's page was never asked for.
  EXPECT_TRUE(Requests("/demo/popup-target").empty());
}

TEST_F(BrowserHostTest, ReportsProgressUpToTheEndAndLoadsTheBlankPageFromTheWorkingFolder) {
  Go(Url("/demo/plain"));
  ASSERT_TRUE(WaitForLoaded(Url("/demo/plain")));
  // At least two progress events, the last of them 100.
  EXPECT_GE(progress_.size(), 2u);
  EXPECT_FALSE(status_.empty());

  progress_.clear();
  browser_->Navigate(BrowserHost::BlankPagePath(), 0, "", "", "");
  ASSERT_TRUE(WaitForLoaded("file://"));
  EXPECT_EQ(browser_->CurrentUrl(), "file://" + (workDir_ / "res" / "index.html").string());
}

TEST_F(BrowserHostTest, AdvertViewHandsNewWindowsToTheSystemBrowserAndKeepsItsPage) {
  std::vector<std::string> opened;
  // The advert view is given a panel of the test frame at a fixed position and size.
  wxPanel* panel5 = new wxPanel(frame_, wxID_ANY, wxPoint(300, 400), wxSize(468, 130));
  AdvertView advert(panel5, [&](const std::string& url) { opened.push_back(url); });
  EXPECT_FALSE(advert.HasEngineView()) << "an empty advert view must not start the engine";

  advert.Load(Url("/demo/popup"));
  ASSERT_TRUE(PumpUntil([&] { return !opened.empty(); }, 20s));
  EXPECT_EQ(opened[0], Url("/demo/popup-target"));
  // The view stays on its own page, and the engine never fetches the target.
  EXPECT_EQ(advert.CurrentUrl(), Url("/demo/popup"));
  EXPECT_TRUE(Requests("/demo/popup-target").empty());

  // Only web addresses go to the system browser.
  advert.NewWindowRequested("file:///etc/passwd");
  advert.NewWindowRequested("mailto:someone@quendrix.test");
  EXPECT_EQ(opened.size(), 1u);
}

// A dialog like a page or the engine would leave on screen: a GTK message box with an OK button.
GtkWidget* ShowOkDialog(wxWindow* owner, const char* caption) {
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(owner->GetHandle()), GTK_DIALOG_DESTROY_WITH_PARENT,
                                             GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "message");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Отмена", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(dialog), caption);
  // Any response destroys the dialog; the reference taken below keeps the pointer valid so Gone
  // can still ask about it afterwards.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(dialog);
  g_object_ref(dialog);
  return dialog;
}

// A destroyed dialog counts as gone because it is no longer visible.
bool Gone(GtkWidget* dialog) { return !gtk_widget_get_visible(dialog); }

TEST(Watchdog, ClosesDialogsOfTheMainWindowOrWithShortCaptionsAndSparesTheApplications) {
  auto* main = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8("Quendrix - Сайт"), wxDefaultPosition, wxSize(400, 300));
  auto* other = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8("Другое окно"), wxDefaultPosition, wxSize(400, 300));
  main->Show();
  other->Show();
  test::Pump(100ms);

  // Active starts false, which the check after the pump below relies on.
  TWorkThread watchdog([] { WatchdogPass(); });
  GtkWidget* ownedByMain = ShowOkDialog(main, "Сообщение страницы");
  GtkWidget* shortCaption = ShowOkDialog(other, " x ");
  GtkWidget* longCaption = ShowOkDialog(other, "x y");  // three characters: spared
  // A dialog owned by the application window must survive every pass.
  GtkWidget* ownedByApp = ShowOkDialog(ApplicationWindow(), "Quendrix");
  // The pump gives an active watchdog time to run before the first check.
  test::Pump(1500ms);
  EXPECT_FALSE(Gone(ownedByMain)) << "nothing is closed while the watchdog is not active";

  watchdog.Active = true;
  EXPECT_TRUE(PumpUntil([&] { return Gone(ownedByMain) && Gone(shortCaption); }, 10s))
      << "passes: " << watchdog.Passes() << " main gone " << Gone(ownedByMain) << " short gone " << Gone(shortCaption);
  const int passes = watchdog.Passes();
  // Two more passes after the closures show that the spared dialogs survive repeated passes, not
  // only the first.
  EXPECT_TRUE(PumpUntil([&] { return watchdog.Passes() >= passes + 2; }, 10s));
  EXPECT_FALSE(Gone(longCaption));
  EXPECT_FALSE(Gone(ownedByApp));

  // Deactivated before cleanup so no pass acts on dialogs being destroyed.
  watchdog.Active = false;
  for (GtkWidget* d : {ownedByMain, shortCaption, longCaption, ownedByApp}) {
    // Only dialogs still shown are destroyed here, and each one drops the reference taken in
    // ShowOkDialog.
    if (!Gone(d)) gtk_widget_destroy(d);
    g_object_unref(d);
  }
  main->Destroy();
  other->Destroy();
  test::Pump(50ms);
}

}  // namespace
}  // namespace quendrix
