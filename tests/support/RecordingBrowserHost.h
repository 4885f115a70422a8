#pragma once
// A stand-in for the embedded browser in GUI tests: records every navigation and setting, loads
// nothing, and lets the test fire the browser's events. Install() makes BrowserHost::Create
// return one (the last one made is Current()); the destructor of the installer restores WebKit.
#include <wx/panel.h>

#include <string>
#include <vector>

#include "browser/BrowserHost.h"

namespace quendrix::test {

class RecordingBrowserHost final : public BrowserHost {
 public:
  struct Navigation {
    Text url;
    uint32_t loadFlags;
    Text referrer;
    Text postData;
    Text extraHeaders;
  };

  RecordingBrowserHost(wxWindow* parent, Handlers handlers)
      : handlers_(std::move(handlers)), window_(new wxPanel(parent, wxID_ANY)) {}

  wxWindow* Window() override { return window_; }
  void Navigate(const Text& url, uint32_t loadFlags, const Text& referrer, const Text& postData,
                const Text& extraHeaders) override {
    navigations.push_back({url, loadFlags, referrer, postData, extraHeaders});
  }
  void SetUserAgent(const std::string& ua) override { userAgent = ua; }
  void SetLanguages(const std::string& locale, const std::vector<std::string>& list) override {
    localeTag = locale;
    languages = list;
  }
  std::string CurrentUrl() const override { return navigations.empty() ? "" : navigations.back().url; }

  /** Fires the browser's progress event, as a page that is still loading would. */
  void Progress(int progress) {
    if (handlers_.progress) handlers_.progress(progress, 100);
  }
  void StatusText(const wxString& text) {
    if (handlers_.statusText) handlers_.statusText(text);
  }
  bool DialogsSuppressed() const { return handlers_.dialogsSuppressed && handlers_.dialogsSuppressed(); }
  bool ShowsBlankPage() const {
    return !navigations.empty() && navigations.back().url == Utf8ToCp1251(BlankPagePath());
  }

  std::vector<Navigation> navigations;
  std::string userAgent, localeTag;
  std::vector<std::string> languages;

  /** While alive, BrowserHost::Create makes recording hosts. */
  struct Install {
    Install() {
      BrowserHost::SetFactory([](wxWindow* parent, Handlers handlers) {
        auto host = std::make_unique<RecordingBrowserHost>(parent, std::move(handlers));
        CurrentSlot() = host.get();
        return std::unique_ptr<BrowserHost>(std::move(host));
      });
    }
    ~Install() {
      BrowserHost::SetFactory(nullptr);
      CurrentSlot() = nullptr;
    }
  };
  /** The host made last while installed (owned by its window). */
  static RecordingBrowserHost* Current() { return CurrentSlot(); }

 private:
  static RecordingBrowserHost*& CurrentSlot() {
    static RecordingBrowserHost* current = nullptr;
    return current;
  }
  Handlers handlers_;
  wxWindow* window_;
};

}  // namespace quendrix::test
