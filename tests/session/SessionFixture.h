#pragma once
// A main window and its complaint dialog in a fresh working folder, talking to a fresh local
// exchange service on 127.0.0.1, with the recording browser, an online switch and a recorder of
// message boxes. Handlers are driven directly; the real timers are stopped before a test drives
// one of them by hand.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/weakref.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/ServiceConfig.h"
#include "service/TForm2.h"
#include "settings/SettingsFile.h"
#include "shell/TForm1.h"
#include "tests/support/ExchangeProcess.h"
#include "tests/support/RecordingBrowserHost.h"
#include "tests/support/WxTestMain.h"

namespace sessiontest {

using quendrix::test::ExchangeProcess;
using quendrix::test::PumpUntil;
using quendrix::test::RecordingBrowserHost;
using nlohmann::json;

inline wxString U(const char* utf8) { return wxString::FromUTF8(utf8); }

/** Sets an environment variable (or unsets it) for the life of the object. */
class EnvVar {
 public:
  EnvVar(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = getenv(name_.c_str())) old_ = old;
    if (value)
      setenv(name_.c_str(), value->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ~EnvVar() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

/** A member's working folder (res/ with the blank page, defaults/profile) and a home of its own. */
class WorkFolder {
 public:
  WorkFolder() : root_(MakeTemp()), home_("HOME", (root_ / "home").string()),
                 runtime_("XDG_RUNTIME_DIR", (root_ / "run").string()), config_("XDG_CONFIG_HOME", std::nullopt) {
    std::filesystem::create_directories(work() / "res");
    std::filesystem::create_directories(work() / "defaults" / "profile");
    std::filesystem::copy_file(std::filesystem::path(QUENDRIX_SOURCE_DIR) / "res" / "index.html",
                               work() / "res" / "index.html");
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "run");
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
  }
  ~WorkFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path work() const { return root_ / "work"; }
  std::filesystem::path settings() const { return quendrix::SettingsPath(work()); }
  /** The settings file's raw content; nullopt when there is none. */
  std::optional<std::string> SettingsContent() const {
    std::ifstream in(settings(), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static std::filesystem::path MakeTemp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quendrix-session-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }
  std::filesystem::path root_;
  EnvVar home_, runtime_, config_;
};

class SessionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                          const wxString& msg) {
      ADD_FAILURE() << "wx assertion at " << file << ":" << line << " in " << func << ": " << cond << " " << msg;
    });
  }

  // The GUI thread holds the default main context for the whole test, as the toolkit's main loop
  // does in the client; otherwise a reply could be delivered on the HTTP worker's thread while
  // the test sleeps between two turns of the loop.
  void SetUp() override { ASSERT_TRUE(g_main_context_acquire(g_main_context_default())); }

  void TearDown() override {
    if (formRef) {
      formRef->Destroy();
      EXPECT_TRUE(PumpUntil([&] { return !formRef; }));
    }
    Form2 = nullptr;
    g_main_context_release(g_main_context_default());
  }

  /** Starts the service with these options, then the window as start-up makes it (not shown). */
  void Start(std::vector<std::string> serviceOptions = {}) {
    service = std::make_unique<ExchangeProcess>(std::move(serviceOptions));
    CreateForm();
  }

  void CreateForm() {
    quendrix::ServiceConfig config = quendrix::ServiceConfig::FromEnvironment();
    config.serviceHost = service->Host();
    form = new TForm1(config, folder.work());
    formRef = form;
    form->OpenPage = [](const std::string&) { return true; };
    form->Online = [this] { return online; };
    dialog = new TForm2(form);
    Form2 = dialog;
    dialog->ShowMessage = [this](const wxString& text) { messages.push_back(text); };
  }

  // ---- Driving the window ----
  void Click(const char* emailUtf8) {
    form->Edit1->ChangeValue(U(emailUtf8));
    wxCommandEvent click(wxEVT_BUTTON, form->Button1->GetId());
    form->Button1Click(click);
  }
  /** Until the attempt has an outcome: a caption other than the progress one, a retry timer, or the end. */
  bool WaitForOutcome() {
    return PumpUntil([&] {
      return !formRef || form->Button1->GetLabel() != U("Выполняется вход ...") || form->Timer2.IsRunning() ||
             form->Timer3.IsRunning() || form->Timer6.IsRunning() || !form->Label8->GetLabel().empty();
    });
  }
  /** Signs the member in with the button and waits for the surf panel. */
  void SignIn(const char* emailUtf8 = "pro@quendrix.test") {
    Click(emailUtf8);
    ASSERT_TRUE(PumpUntil([&] { return form->State.LoggedIn == 1; })) << form->Label8->GetLabel();
  }
  void StopRetryTimers() {
    for (wxTimer* t : {&form->Timer1, &form->Timer2, &form->Timer3, &form->Timer4, &form->Timer5, &form->Timer6})
      t->Stop();
  }
  template <typename Handler>
  void Tick(Handler handler) {
    wxTimerEvent event(form->Timer8);  // the handlers never read their event
    (form->*handler)(event);
  }

  // ---- What the service saw ----
  std::vector<json> Requests(const std::string& path, const std::string& query = "") const {
    std::vector<json> out;
    for (const json& r : service->RequestLog())
      if (r["path"] == path && (query.empty() || r["query"].get<std::string>().find(query) != std::string::npos))
        out.push_back(r);
    return out;
  }
  size_t Logouts() const { return Requests("/setautorize.php", "action=logout").size(); }
  size_t LoginPosts() const {
    size_t n = 0;
    for (const json& r : Requests("/setautorize.php"))
      if (r["method"] == "POST") ++n;
    return n;
  }
  json Control(const std::string& what) const { return json::parse(service->Control("GET", "/_control/" + what)); }
  void Fault(const std::string& body) const { service->Control("POST", "/_control/fault", body); }

  static std::optional<std::string> Header(const json& request, const std::string& name) {
    for (const json& pair : request["headers"])
      if (strcasecmp(pair[0].get<std::string>().c_str(), name.c_str()) == 0) return pair[1].get<std::string>();
    return std::nullopt;
  }

  WorkFolder folder;
  RecordingBrowserHost::Install browser;
  std::unique_ptr<ExchangeProcess> service;
  TForm1* form = nullptr;
  wxWeakRef<TForm1> formRef;
  TForm2* dialog = nullptr;
  std::vector<wxString> messages;
  bool online = true;
};

}  // namespace sessiontest
