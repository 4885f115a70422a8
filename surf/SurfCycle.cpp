// The surf cycle: Timer1's tick, the next-site exchange and its branches, the settle wait.
//
// A tick never waits: the exchange's request completes in a continuation, and the settle wait is
// a 500 ms check (SettleTimer). Meanwhile ticks go on counting down in real time. A tick that
// finds the countdown run out while an exchange is still under way never starts a second request:
// during the request it only counts; during the settle wait it ends the wait and then makes the
// next exchange, so a page that never stops loading cannot stall the cycle or lengthen the visit.
#include <wx/settings.h>

#include <random>

#include "platform/Connectivity.h"
#include "platform/MemoryTrim.h"
#include "service/Decimal.h"
#include "service/ProtocolError.h"
#include "service/Replies.h"
#include "shell/TForm1.h"

using namespace quendrix;

namespace {

// The service script that every exchange posts State.SiteParams to.
constexpr const char* kNextSitePath = "/e8g3xi3cnext_sitefbcx53n.php";
// Reset at each exchange start; if no reply comes within 25 ticks, the countdown goes below zero,
// but those ticks only count while ExchangeRunning stays set.
constexpr int32_t kRequestCountdown = 25;
// Navigation flags sent with each site, also kept as the decimal text "4" in State.NavFlags.
constexpr uint32_t kSiteLoadFlags = 4;
// The settle check runs every 500 ms, so a wait ends between 4 and 4.5 s after the last progress
// event.
constexpr auto kSettleQuiet = std::chrono::seconds(4);

const wxColour kDarkGreen(0, 64, 0);
const wxColour kOrange(255, 128, 0);

wxString Ui(const Text& text) { return wxString::FromUTF8(Cp1251ToUtf8(text)); }
wxString Ui(const char* utf8) { return wxString::FromUTF8(utf8); }

int RandomBetween(int low, int high) {
  // A single generator, seeded once from the system's random device on first call and reused after
  // that.
  static std::mt19937 generator(std::random_device{}());
  // Both bounds are inclusive, so RandomBetween(1, 2) yields 1 or 2.
  return std::uniform_int_distribution<int>(low, high)(generator);
}

}  // namespace

void TForm1::Timer1Timer(wxTimerEvent&) {
  // Decremented first, so a countdown of 0 reaches -1 on this tick and the exchange check below
  // fires.
  --State.Countdown;
  // The watchdog's passes run only while CheckBox1 is hidden, and the flag is refreshed at every
  // tick.
  if (WorkThread) WorkThread->Active = !CheckBox1->IsShown();
  if (State.Countdown < 0) {
    // A page still settling when its time is up has had its time: report it with this tick's
    // exchange. A request still in flight keeps this tick to counting.
    if (Settling) FinishSettleWait();
    // The countdown is tested again because FinishSettleWait may have ended in ServerWait, which
    // sets it to 20 and so puts the exchange off.
    if (!ExchangeRunning && State.Countdown < 0) RunExchange();
  }
  // Runs at every tick, whichever branch was taken, to refresh the countdown and wait lines.
  SurfTail();
}

void TForm1::RunExchange() {
  // SurfStarted stops SurfTail from writing the start-up line, and WaitState 0 drops any wait
  // message.
  State.SurfStarted = 1;
  State.WaitState = 0;
  for (wxWindow* w : std::initializer_list<wxWindow*>{Label4, Label5, Label10, Label12}) w->Show();
  for (wxButton* b : {BitBtn1, BitBtn2, BitBtn3, BitBtn4}) {
    b->Enable();
    b->Show();
  }
  Label6->Hide();
  // CountdownShown 0 keeps the number off Label5 until the next site has settled.
  State.Countdown = kRequestCountdown;
  State.CountdownShown = 0;

  // The injected Online check is used when set, otherwise IsOnline; when offline, no request is
  // made and the cycle waits 60 s.
  if (!(Online ? Online() : IsOnline())) {
    NoInternetWait();
    return;
  }
  // With no parameters prepared yet, the no-site form is posted.
  if (!State.SiteParams) State.SetNoSiteParams(Config);
  ExchangeRunning = true;
  // The serial is captured so that a reply arriving after it changes is dropped without touching
  // the cycle.
  const uint64_t session = SessionSerial;
  IdHTTP1->Post(kNextSitePath, *State.SiteParams, [this, session](ServiceResult result) {
    if (session != SessionSerial) return;  // the member changed or left meanwhile
    ExchangeReply(std::move(result));
  });
}

void TForm1::ExchangeReply(ServiceResult result) {
  // Cleared first so every branch, including the error path, lets a later tick start an exchange;
  // ShowSite sets it again for the settle wait.
  ExchangeRunning = false;
  try {
    // A failed request and any exception thrown while reading the reply both end in the 20 s
    // server wait.
    if (!result.Ok()) throw ProtocolError(result.detail);
    State.SiteReply = result.body;
    switch (BranchFor(ClassifySite(State.SiteReply))) {
      case SiteBranch::ShowSite:
        ShowSite();
        break;
      case SiteBranch::NoSites:
        NoSitesWait();
        break;
      case SiteBranch::ShortRetry:
        ShortRetry();
        break;
      case SiteBranch::Refused:
        RefusedSession();
        break;
    }
  } catch (const std::exception&) {
    ServerWait();
  }
}

void TForm1::ShowSite() {
  // 1-2
  Label5->SetForegroundColour(kDarkGreen);
  for (wxWindow* w : std::initializer_list<wxWindow*>{Label4, Label5, Label10, Label12, Label13, BitBtn1, BitBtn2,
                                                      BitBtn3, BitBtn4})
    w->Show();
  Label6->Hide();
  // The reply is split into fields once here; FinishSettleWait and BitBtn1Click read the same
  // fields later.
  State.SiteFields.emplace(State.SiteReply);
  const SiteReply site(*State.SiteFields);
  // 3-9: the member's lines
  if (auto type = AccountTypeFor(site.AccountType())) {
    State.AccountTypeName = type->name;
    State.AccountRatioText = type->ratioText;
    Label13->Move(type->linkLeft, Label13->GetPosition().y);
  }
  State.CreditsEarned = site.CreditsEarned();
  State.SitesVisited = site.SitesVisited();
  Label4->SetLabelText(Ui("Добро пожаловать, ") + Ui(site.MemberName()) + Ui("  Тип аккаунта: ") +
                       Ui(State.AccountTypeName));
  Label15->Move(Label15->GetPosition().x, Label4->GetPosition().y);
  Label15->Show();
  Label10->SetLabelText(Ui(State.AccountRatioText));
  Label12->SetLabelText(Ui(" Посещено сайтов ") + Ui(State.SitesVisited) + Ui(", заработано кредитов ") +
                        Ui(State.CreditsEarned));
  State.MemberName = site.MemberName();
  State.SiteDomain = site.Domain();
  // 10-11
  State.Countdown = site.Seconds();
  SetTitle(Ui("Quendrix - ") + Ui(site.Caption()) + Ui(" - ") + Ui(site.Url()));
  // 12-14: what the navigation carries
  State.NavFlags = std::to_string(kSiteLoadFlags);
  State.NavPostData.clear();
  State.NavReferrer.clear();
  State.ExtraHeaders.clear();
  // A referer of "0" leaves the stored SiteReferer as it was, while the headers are still built
  // from the reply's values.
  if (site.Referer() != "0") State.SiteReferer = site.Referer();
  State.ExtraHeaders = ExtraHeadersFor(site.Referer(), site.EmptyReferer());
  // 15-17
  Label5->SetLabelText(Ui(site.SecondsText()));
  // Without a browser the navigation is skipped, but the settle wait still starts.
  if (Browser) Browser->Navigate(site.Url(), kSiteLoadFlags, State.NavReferrer, State.NavPostData,
                                 State.ExtraHeaders);
  StartSettleWait();
}

void TForm1::StartSettleWait() {
  // ExchangeRunning stays set through the wait so ticks cannot start a request; only
  // FinishSettleWait or ServerWait clear it.
  ExchangeRunning = true;
  Settling = true;
  // Quiet time counts from now, so a page that never reports progress still settles after 4 s.
  State.LastProgressTime = std::chrono::steady_clock::now();
  SettleTimer.Start(500);
}

void TForm1::SettleTimerTimer(wxTimerEvent&) {
  // Each progress event moves LastProgressTime forward, so a page that keeps loading keeps putting
  // this off until Timer1 runs out.
  if (std::chrono::steady_clock::now() - State.LastProgressTime >= kSettleQuiet) FinishSettleWait();
}

void TForm1::FinishSettleWait() {
  // Stopped first, because Timer1 may call this while a settle check is still pending.
  SettleTimer.Stop();
  Settling = false;
  ExchangeRunning = false;
  try {
    // 18-20: the visit report of the site now on screen
    const SiteReply site(*State.SiteFields);
    State.SiteIdS = site.SiteId();
    State.SiteIdU = site.IdU();
    State.SiteShwtU = site.ShwtU();
    State.SiteRzhmU = site.RzhmU();
    // A site id above zero sends a visit report with the next exchange; zero or less falls back to
    // the no-site form.
    if (ParseDecimal(State.SiteIdS) > 0)
      State.SetVisitReportParams(Config);
    else
      State.SetNoSiteParams(Config);
    // From here on, SurfTail shows the remaining seconds on Label5.
    State.CountdownShown = 1;
    TrimWorkingSet();
  } catch (const std::exception&) {
    ServerWait();
  }
}

void TForm1::HideSiteLines() {
  for (wxWindow* w : std::initializer_list<wxWindow*>{Label4, Label5, Label10, Label12, Label13, BitBtn1, BitBtn2,
                                                      BitBtn3, BitBtn4})
    w->Hide();
  Label6->Show();
}

// Shared by the three waits: it hides the site lines, blanks the browser and resets the request,
// and SurfTail then writes the message chosen by waitState.
void TForm1::EnterWait(const char* title, int32_t seconds, int32_t waitState) {
  HideSiteLines();
  ShowBlankPage();
  State.SetNoSiteParams(Config);
  SetTitle(Ui(title));
  State.Countdown = seconds;
  State.WaitState = waitState;
  State.CountdownShown = 0;
}

void TForm1::NoSitesWait() {
  Label15->Hide();
  Label5->SetForegroundColour(kDarkGreen);
  EnterWait("Quendrix - Нет сайтов для просмотра", 60, 1);
  TrimWorkingSet();
}

void TForm1::RefusedSession() {
  Label15->Hide();
  State.LogoutTicks = 0;
  ShowBlankPage();
  for (wxButton* b : {BitBtn1, BitBtn2, BitBtn3, BitBtn4}) b->Disable();
  for (wxWindow* w : std::initializer_list<wxWindow*>{Label10, Label12, Label13}) w->Hide();
  Label5->SetLabelText("0");
  State.Countdown = 0;
  Label5->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  // All four timers stop, Timer1 among them, so no further exchange runs; Timer5 takes over.
  for (wxTimer* t : {&Timer1, &Timer2, &Timer3, &Timer4}) t->Stop();
  State.SetNoSiteParams(Config);
  Timer5.Start();
  State.SessionDropped = 1;
  State.CountdownShown = 0;
}

void TForm1::ShortRetry() {
  Label15->Hide();
  Label5->SetForegroundColour(kOrange);
  // A retry one or two seconds later, shown in orange, without hiding the site lines.
  State.Countdown = RandomBetween(1, 2);
  State.CountdownShown = 0;
  SetTitle(Ui("Quendrix - Подождите, идет загрузка задания ..."));
}

void TForm1::ServerWait() {
  SettleTimer.Stop();
  Settling = false;
  ExchangeRunning = false;
  // The settle state is cleared as well, because this also ends a settle wait whose visit report
  // failed.
  IdHTTP1->Disconnect();
  EnterWait("Quendrix - Ожидается соединение с сервером", 20, 2);  // Label15 keeps its visibility
}

void TForm1::NoInternetWait() {
  Label15->Hide();
  EnterWait("Quendrix - Отсутствует подключение к Интернету", 60, 3);
}

void TForm1::SurfTail() {
  const wxString n = wxString::Format("%d", State.Countdown);
  if (State.CountdownShown) Label5->SetLabelText(n);
  if (!State.SurfStarted)
    Label6->SetLabelText(Ui("Работа программы начнется через ") + n + Ui(" секунд, пожалуйста подождите ..."));
  const char* waiting = nullptr;
  // WaitState 1, 2 and 3 belong to NoSitesWait, ServerWait and NoInternetWait; 0 leaves Label6 as
  // it is.
  switch (State.WaitState) {
    case 1:
      waiting = "Нет сайтов для просмотра, работа программы продолжиться через ";
      break;
    case 2:
      waiting = "Ожидается соединение с сервером, работа программы продолжиться через ";
      break;
    case 3:
      waiting = "Отсутствует подключение к Интернету, работа программы продолжиться через ";
      break;
  }
  if (waiting) Label6->SetLabelText(Ui(waiting) + n + Ui(" секунд, пожалуйста подождите ... "));
}

void TForm1::ShowBlankPage() {
  if (Browser) Browser->Navigate(Utf8ToCp1251(BrowserHost::BlankPagePath()), 0, "", "", "");
}

// Only the time of the event matters; both counts are ignored.
void TForm1::BrowserProgressChange(int, int) { State.LastProgressTime = std::chrono::steady_clock::now(); }
