// The main window's side of the browser host: making the surf browser and the advert view, the
// member's user agent and languages, the advert timer and the focus guard.
#include <wx/sizer.h>

#include "browser/Languages.h"
#include "platform/KeyboardLayouts.h"
#include "shell/TForm1.h"

using namespace quendrix;

void TForm1::CreateBrowser() {
  BrowserHost::Handlers handlers;
  handlers.statusText = [this](const wxString& text) { BrowserStatusTextChange(text); };
  handlers.progress = [this](int progress, int maximum) { BrowserProgressChange(progress, maximum); };
  handlers.visible = [this](bool visible) { BrowserVisible(visible); };
  // Pages on the surf panel never get to draw a dialog that would stop the cycle.
  handlers.dialogsSuppressed = [this] { return !CheckBox1->IsShown(); };
  Browser = BrowserHost::Create(BrowserPanel, std::move(handlers));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(Browser->Window(), 1, wxEXPAND);
  BrowserPanel->SetSizer(sizer);

  Advert = std::make_unique<AdvertView>(Panel5, [this](const std::string& url) {
    if (OpenPage) OpenPage(url);
  });
}

void TForm1::ChangeUserAgent(const Text& userAgent) {
  if (!Browser) return;
  Browser->SetUserAgent(Cp1251ToUtf8(userAgent));
  std::vector<LanguageCountry> layouts;
  for (const auto& name : InstalledKeyboardLayouts()) {
    if (layouts.size() == kMaxLayouts) break;
    layouts.push_back(LanguageOfXkbLayout(name));
  }
  UserAgentLocale = LocaleTagFor(LanguageOfLocaleName(UserLocaleName()));
  AcceptLanguages = AcceptLanguagesFor(layouts);
  Browser->SetLanguages(UserAgentLocale, PreferredLanguagesOf(AcceptLanguages));
}

// Nothing to do: the event loop already runs between ticks.
void TForm1::Timer7Timer(wxTimerEvent&) {}

void TForm1::Timer8Timer(wxTimerEvent&) {
  // A window of ours that is active and holds the focus itself (no control focused) is asked to
  // close; the main window refuses unless an exit is under way.
  wxWindow* active = wxGetActiveWindow();
  wxWindow* focus = wxWindow::FindFocus();
  if (!active || active != focus) return;
  if (active == this)
    RequestClose();
  else
    active->Close();
}
