// The surf cycle against the real local service: Timer1's ticks driven by the test, the browser a
// recording stand-in. Canned replies come from the service's "body" fault.
#include <wx/settings.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "service/FormFields.h"
#include "service/Md5.h"
#include "shell/TForm1.h"
#include "tests/support/ExchangeProcess.h"
#include "tests/support/RecordingBrowserHost.h"
#include "tests/support/WxTestMain.h"

namespace quendrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ExchangeProcess;
using test::PumpUntil;
using test::RecordingBrowserHost;

// Path of the request each exchange sends; NextSiteRequests keeps only log entries whose path
// equals it.
constexpr const char* kNextSite = "/e8g3xi3cnext_sitefbcx53n.php";

std::string Utf8(const wxString& s) { return s.utf8_string(); }

// Each test gets a fresh service, recording browser, working folder and TForm1. Members are built
// in declaration order, so service_ is running and install_ is active before SetUp makes the form,
// and TearDown destroys the form before they go.
class SurfCycleTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quendrix-surf-XXXXXX";
    work_ = mkdtemp(tmpl);
    fs::create_directories(work_ / "res");
    std::ofstream(work_ / "res" / "index.html") << "<html></html>";
    oldDir_ = fs::current_path();
    // The form is built with the working folder as current directory and with HOME and
    // XDG_CONFIG_HOME inside it, so whatever is written through them is removed in TearDown.
    fs::current_path(work_);
    setenv("HOME", work_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work_ / "config").c_str(), 1);

    config_ = ServiceConfig::FromEnvironment();
    config_.serviceHost = service_.Host();
    form_ = new TForm1(config_, work_);
    // Opening a page outside the client only records the address and reports success, so no real
    // browser starts.
    form_->OpenPage = [this](const std::string& url) {
      opened_.push_back(url);
      return true;
    };
    // Current() is the host made last while install_ is alive, here the one the form's constructor
    // made; null means the form made none, and SetUp stops.
    browser_ = RecordingBrowserHost::Current();
    ASSERT_NE(browser_, nullptr);
  }

  void TearDown() override {
    // Destroy may leave the actual deletion to idle time, so the short pump lets it run before the
    // working folder is removed.
    form_->Destroy();
    test::Pump(50ms);
    fs::current_path(oldDir_);
    fs::remove_all(work_);
  }

  // The steps of a successful sign-in that the cycle relies on, through the window's own client.
  void SignIn(const Text& email = "pro@quendrix.test") {
    form_->IdHTTP1->UseBrowserHeaders();
    FormFields fields;
    fields.Add("login_name", email);
    fields.Add("login", "submit");
    Text reply;
    // The callback only copies the body; PumpUntil runs the GUI events that deliver it, for at
    // most its default 15 seconds.
    form_->IdHTTP1->Post("/setautorize.php", fields, [&](ServiceResult r) { reply = r.body; });
    ASSERT_TRUE(PumpUntil([&] { return !reply.empty(); }));
    ReplyFields login(reply);
    ClientState& s = form_->State;
    // Field 1 of the sign-in reply is the user id; the assignments below put the state where a
    // fresh sign-in leaves it, with the countdown back at StartDelay.
    s.UserId = login.At(1);
    s.LoggedIn = 1;
    s.SurfStarted = 0;
    s.WaitState = 0;
    s.Countdown = s.StartDelay;
    s.SetNoSiteParams(config_);
    form_->CheckBox1->Hide();
    form_->Panel3->Show();
  }

  void Tick() {
    // The timer handler is called directly with an event for Timer1, so ticks happen only when a
    // test asks, never by the clock.
    wxTimerEvent tick(form_->Timer1);
    form_->Timer1Timer(tick);
  }

  // Runs one exchange now and waits for it to end, letting the page settle at once.
  void Exchange() {
    // A zero countdown makes the next tick start an exchange. Pumping ends when no exchange runs
    // or a shown page is settling. Moving LastProgressTime ten seconds back makes the page look
    // quiet long enough for settling to end now.
    form_->State.Countdown = 0;
    Tick();
    ASSERT_TRUE(PumpUntil([&] { return !form_->ExchangeRunning || form_->Settling; }));
    if (form_->Settling) {
      form_->State.LastProgressTime -= 10s;
      ASSERT_TRUE(PumpUntil([&] { return !form_->Settling; }));
    }
  }

  // The next exchange gets exactly this reply (written here in UTF-8, sent in windows-1251).
  void Reply(const std::string& utf8) {
    // The text is converted to windows-1251 and form-encoded; times=1 limits the canned body to
    // the next request.
    service_.Control("POST", "/_control/fault",
                     "body=" + FormFields::EncodeValue(Utf8ToCp1251(utf8)) + "&times=1");
  }

  std::vector<nlohmann::json> NextSiteRequests() {
    std::vector<nlohmann::json> out;
    // Entries come back in log order, so index 0 is the first exchange's request.
    for (auto& r : service_.RequestLog())
      if (r["path"] == kNextSite) out.push_back(r);
    return out;
  }

  // at() throws on a missing line, so a short parameter list fails the test instead of reading
  // past the end.
  Text SiteParamLine(size_t i) { return form_->State.SiteParams->Lines().at(i); }

  ExchangeProcess service_{{"--limit-interval-ms", "0"}};
  RecordingBrowserHost::Install install_;
  fs::path work_, oldDir_;
  ServiceConfig config_;
  TForm1* form_ = nullptr;
  RecordingBrowserHost* browser_ = nullptr;
  std::vector<std::string> opened_;
};

// A site reply of 16 fields with the given changes.
Text SiteBody(std::map<int, Text> changes = {}) {
  // Fields as the tests read them: 1 sites visited, 3 account type, 4 credits, 5 site name, 6
  // seconds, 7 site id, 8 address, 10 to 12 the shwt_u, id_u and rzhm_u values, 13 referer and 15
  // empty-referer flag.
  std::vector<Text> f = {"OKEY_START_SURF", "7", "Про", "1", "12.5", "Сайт", "10", "42",
                         "http://127.0.0.1:9/demo/plain", "plain.demo.quendrix.test", "s1", "u1", "r1", "0", "x", "0"};
  // at() throws for an index past 15, so a change can only replace a field, never add one; for
  // example {{6, "ten"}} makes field 6 read ten.
  for (auto& [i, v] : changes) f.at(i) = v;
  Text body;
  // The fields are joined with '|' and no trailing separator, so 16 fields give 15 bars.
  for (size_t i = 0; i < f.size(); ++i) body += (i ? "|" : "") + f[i];
  return body;
}

TEST_F(SurfCycleTest, FirstExchangeComesAtTheEleventhTickAndShowsASite) {
  SignIn();
  // After sign-in the countdown starts at StartDelay. Ten ticks count it down without starting an
  // exchange, the label then reads 0 seconds, and the eleventh tick starts one.
  for (int tick = 1; tick <= 10; ++tick) {
    Tick();
    EXPECT_FALSE(form_->ExchangeRunning) << "tick " << tick;
  }
  EXPECT_EQ(Utf8(form_->Label6->GetLabel()), "Работа программы начнется через 0 секунд, пожалуйста подождите ...");
  Tick();
  EXPECT_TRUE(form_->ExchangeRunning);
  // Settling begins once the site reply has been applied, so every check below sees the first
  // site's fields.
  ASSERT_TRUE(PumpUntil([&] { return form_->Settling; }));

  const ReplyFields& f = *form_->State.SiteFields;
  EXPECT_EQ(Utf8(form_->GetTitle()), "Quendrix - " + Cp1251ToUtf8(f.At(5)) + " - " + Cp1251ToUtf8(f.At(8)));
  EXPECT_EQ(Utf8(form_->Label4->GetLabel()), "Добро пожаловать, Про  Тип аккаунта: Pro Аккаунт");
  EXPECT_EQ(Utf8(form_->Label10->GetLabel()), "Соотношение: 1:1 - 1 кредита за 1 посещение");
  EXPECT_EQ(Utf8(form_->Label12->GetLabel()),
            " Посещено сайтов " + f.At(1) + ", заработано кредитов " + f.At(4));
  EXPECT_EQ(form_->Label5->GetForegroundColour(), wxColour(0, 64, 0));
  EXPECT_EQ(Utf8(form_->Label5->GetLabel()), f.At(6)) << "the figure shows field 6 while the page settles";
  ASSERT_FALSE(browser_->navigations.empty());
  EXPECT_EQ(browser_->navigations.back().url, f.At(8));
  EXPECT_EQ(browser_->navigations.back().loadFlags, 4u);
  EXPECT_TRUE(form_->Label15->IsShown());
  for (wxButton* b : {form_->BitBtn1, form_->BitBtn2, form_->BitBtn3, form_->BitBtn4}) EXPECT_TRUE(b->IsEnabled());

  // Ending the settle wait builds the parameter lines for the next report; ph is the signature of
  // the user id, site id and configured salt.
  form_->State.LastProgressTime -= 10s;
  ASSERT_TRUE(PumpUntil([&] { return !form_->Settling; }));
  EXPECT_EQ(SiteParamLine(1), "id_s=" + f.At(7));
  EXPECT_EQ(SiteParamLine(2), "id_u=" + f.At(11));
  EXPECT_EQ(SiteParamLine(3), "shwt_u=" + f.At(10));
  EXPECT_EQ(SiteParamLine(4), "rzhm_u=" + f.At(12));
  EXPECT_EQ(SiteParamLine(0), "ph=" + SignatureValue(form_->State.UserId + f.At(7) + config_.siteSignatureSalt));
  EXPECT_EQ(form_->State.CountdownShown, 1);
}

TEST_F(SurfCycleTest, TheServiceCreditsTheVisitReportedAfterTheSitesSeconds) {
  SignIn("vip@quendrix.test");
  // Every site is set to one second, so whichever site the service picks has had its time after
  // the 1.2-second pump.
  for (auto& site : nlohmann::json::parse(service_.Control("GET", "/_control/sites")))
    service_.Control("POST", "/_control/site", "id=" + std::to_string(site["id"].get<int>()) + "&seconds=1");
  Exchange();
  ASSERT_TRUE(form_->State.SiteFields.has_value());
  const Text shownId = form_->State.SiteIdS;
  test::Pump(1200ms);  // the site's one second on screen
  // The second exchange carries the report of the first site's visit, and the service's visits
  // list must then show that site as credited.
  Exchange();
  EXPECT_EQ(Utf8(form_->GetTitle()).rfind("Quendrix - ", 0), 0u);
  EXPECT_NE(form_->State.SiteIdS, "");
  auto visits = nlohmann::json::parse(service_.Control("GET", "/_control/visits"));
  bool credited = false;
  for (auto& v : visits)
    if (std::to_string(v["site"].get<int>()) == shownId && v["credited"].get<bool>()) credited = true;
  EXPECT_TRUE(credited) << visits.dump();
  auto members = nlohmann::json::parse(service_.Control("GET", "/_control/members"));
  for (auto& m : members)
    if (m["email"] == "vip@quendrix.test") {
      EXPECT_DOUBLE_EQ(m["credits"].get<double>(), 4.0);
    }
}

// One reply and what must follow it. refused means the form dropped the session: SessionDropped
// set, Timer5 running, Timer1 stopped, the figure grey at 0, and the four buttons shown but
// disabled.
struct BranchCase {
  const char* name;
  Text body;
  const char* title;  // empty: unchanged
  int32_t countdown;  // -1: not checked
  int32_t waitState;
  bool refused;
};

class SurfBranches : public SurfCycleTest, public testing::WithParamInterface<BranchCase> {};

TEST_P(SurfBranches, TakeTheirBranch) {
  const BranchCase& c = GetParam();
  SignIn();
  form_->SetTitle("Quendrix - before");
  Reply(c.body);
  Exchange();
  // *c.title is the first character, so an empty title skips this check; a title equal to the one
  // set above expects it unchanged.
  if (*c.title) {
    EXPECT_EQ(Utf8(form_->GetTitle()), c.title);
  }
  if (c.countdown >= 0) {
    EXPECT_EQ(form_->State.Countdown, c.countdown);
  }
  EXPECT_EQ(form_->State.WaitState, c.waitState);
  EXPECT_EQ(form_->State.SessionDropped, c.refused ? 1 : 0);
  EXPECT_EQ(form_->Timer5.IsRunning(), c.refused);
  if (c.refused) {
    EXPECT_FALSE(form_->Timer1.IsRunning());
    EXPECT_EQ(Utf8(form_->Label5->GetLabel()), "0");
    EXPECT_EQ(form_->Label5->GetForegroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    for (wxButton* b : {form_->BitBtn1, form_->BitBtn2, form_->BitBtn3, form_->BitBtn4}) {
      EXPECT_TRUE(b->IsShown());
      EXPECT_FALSE(b->IsEnabled());
    }
  }
  // A wait or a refusal must leave the blank page shown and report no site, as id_s=0.
  if (c.waitState != 0 || c.refused) {
    EXPECT_TRUE(browser_->ShowsBlankPage());
    EXPECT_EQ(SiteParamLine(1), "id_s=0");
  }
}

// Case names become test names. The Empty case sends one space and expects a refusal, as an
// unknown page gets. A full 16-field site reply wins even with an error word in field 14, taking
// countdown 10 from field 6. Fifteen fields, or non-numeric seconds, fall to wait state 2 with 20
// seconds.
INSTANTIATE_TEST_SUITE_P(
    Replies, SurfBranches,
    testing::Values(
        BranchCase{"NoSite", "ERROR_NO_SITE", "Quendrix - Нет сайтов для просмотра", 60, 1, false},
        BranchCase{"NoGetPost", "ERROR_NO_GET_POST", "Quendrix - before", 0, 0, true},
        BranchCase{"NoPost", "ERROR_NO_POST", "", 0, 0, true},
        BranchCase{"NoLogin", "ERROR_NO_LOGIN", "", 0, 0, true},
        BranchCase{"NoTime", "ERROR_NO_TIME", "", 0, 0, true},
        BranchCase{"Empty", " ", "", 0, 0, true},
        BranchCase{"Unknown", "<html>Service unavailable</html>", "", 0, 0, true},
        BranchCase{"SiteWinsOverErrorWords", SiteBody({{14, "ERROR_NO_LOGIN"}}), "", 10, 0, false},
        BranchCase{"FifteenFields", "OKEY_START_SURF|7|Про|1|12.5|Сайт|10|42|http://127.0.0.1:9/|d|s|u|r|0|x",
                   "Quendrix - Ожидается соединение с сервером", 20, 2, false},
        BranchCase{"SecondsNotANumber", SiteBody({{6, "ten"}}), "Quendrix - Ожидается соединение с сервером", 20, 2,
                   false}),
    [](const auto& info) { return info.param.name; });

TEST_F(SurfCycleTest, ServerWaitKeepsTheBlankPageAndAFifteenFieldReplyNeverOpensTheSite) {
  SignIn();
  Reply("OKEY_START_SURF|7|Про|1|12.5|Сайт|10|42|http://127.0.0.1:9/never|d|s|u|r|0|x");
  Exchange();
  // No navigation may ever go to the fifteen-field reply's address; the tick after the reply shows
  // 19 of the 20 waiting seconds.
  for (const auto& n : browser_->navigations) EXPECT_NE(n.url, "http://127.0.0.1:9/never");
  Tick();
  EXPECT_EQ(Utf8(form_->Label6->GetLabel()),
            "Ожидается соединение с сервером, работа программы продолжиться через 19 секунд, пожалуйста подождите ... ");
}

TEST_F(SurfCycleTest, SecondsBelowOneMeanThirtyAndTheFigureShowsTheFieldAsReceived) {
  SignIn();
  // Both 0 and -5 give a 30-second countdown, while the figure shows the field as sent until the
  // first tick after settling counts 30 down to 29.
  for (const Text seconds : {"0", "-5"}) {
    Reply(SiteBody({{6, seconds}}));
    form_->State.Countdown = 0;
    Tick();
    ASSERT_TRUE(PumpUntil([&] { return form_->Settling; }));
    EXPECT_EQ(form_->State.Countdown, 30);
    EXPECT_EQ(Utf8(form_->Label5->GetLabel()), seconds);
    form_->State.LastProgressTime -= 10s;
    ASSERT_TRUE(PumpUntil([&] { return !form_->Settling; }));
    Tick();
    EXPECT_EQ(Utf8(form_->Label5->GetLabel()), "29");
  }
}

TEST_F(SurfCycleTest, RefererFieldsBuildTheExtraHeaders) {
  SignIn();
  struct Case {
    Text referer, empty, headers;
  } cases[] = {{"0", "0", ""},
               {"http://ref.quendrix.test/", "0", "Referer: http://ref.quendrix.test/\r\n"},
               {"http://ref.quendrix.test/", "1", "Referer: \r\n"},
               {"0", "1", "Referer: \r\n"}};
  for (const auto& c : cases) {
    Reply(SiteBody({{13, c.referer}, {15, c.empty}}));
    Exchange();
    EXPECT_EQ(browser_->navigations.back().extraHeaders, c.headers) << c.referer << " " << c.empty;
    EXPECT_TRUE(browser_->navigations.back().referrer.empty());
  }
  EXPECT_EQ(form_->State.SiteReferer, "http://ref.quendrix.test/") << "field 13 \"0\" keeps the last referer";
}

TEST_F(SurfCycleTest, SiteIdZeroOrAnUnknownAccountTypeFallBack) {
  SignIn();
  // Account type 2 shows VIP. The next reply's unknown type 3 leaves that text, and its site id 0
  // gives id_s=0 with only two parameter lines.
  Reply(SiteBody({{3, "2"}}));
  Exchange();
  Reply(SiteBody({{3, "3"}, {7, "0"}}));
  Exchange();
  EXPECT_EQ(Utf8(form_->Label4->GetLabel()), "Добро пожаловать, Про  Тип аккаунта: VIP Аккаунт");
  EXPECT_EQ(SiteParamLine(1), "id_s=0");
  EXPECT_EQ(form_->State.SiteParams->Lines().size(), 2u);
}

TEST_F(SurfCycleTest, ErrorLimitResendsTheSameFieldsInOrange) {
  SignIn();
  Exchange();  // a real site, so the fields carry a visit report
  form_->State.LastProgressTime -= 10s;
  // ERROR_LIMIT turns the figure orange and retries after one or two seconds with the same request
  // body.
  Reply("ERROR_LIMIT");
  Exchange();
  EXPECT_EQ(form_->Label5->GetForegroundColour(), wxColour(255, 128, 0));
  EXPECT_TRUE(form_->State.Countdown == 1 || form_->State.Countdown == 2);
  EXPECT_EQ(Utf8(form_->GetTitle()), "Quendrix - Подождите, идет загрузка задания ...");
  Reply("ERROR_LIMIT");
  Exchange();
  Reply("ERROR_NO_SITE");
  Exchange();
  auto requests = NextSiteRequests();
  // One site request, two limit retries and the final no-site request; the last three bodies match
  // and still carry the first visit's id_u report.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1]["body"], requests[2]["body"]);
  EXPECT_EQ(requests[2]["body"], requests[3]["body"]);
  EXPECT_NE(requests[1]["body"].get<std::string>().find("id_u="), std::string::npos);
}

TEST_F(SurfCycleTest, NoInternetMakesNoRequestAndWaitsSixtySeconds) {
  SignIn();
  // With Online returning false, the exchange sends nothing and waits 60 ticks; on the 61st tick,
  // with Online true again, it tries once more.
  form_->Online = [] { return false; };
  Exchange();
  EXPECT_TRUE(NextSiteRequests().empty());
  EXPECT_EQ(Utf8(form_->GetTitle()), "Quendrix - Отсутствует подключение к Интернету");
  EXPECT_EQ(form_->State.WaitState, 3);
  for (int i = 0; i < 60; ++i) Tick();
  EXPECT_EQ(Utf8(form_->Label6->GetLabel()),
            "Отсутствует подключение к Интернету, работа программы продолжиться через 0 секунд, пожалуйста "
            "подождите ... ");
  form_->Online = [] { return true; };
  Tick();
  EXPECT_TRUE(form_->ExchangeRunning) << "the 61st tick tries again";
}

TEST_F(SurfCycleTest, ARunOutCountdownNeverStartsASecondExchange) {
  SignIn();
  // The delay fault holds the next reply 1.5 seconds, so the second tick runs while the first
  // exchange is still waiting.
  service_.Control("POST", "/_control/fault", "delay-ms=1500&times=1");
  form_->State.Countdown = 0;
  Tick();
  ASSERT_TRUE(form_->ExchangeRunning);
  form_->State.Countdown = 0;
  Tick();  // the count ran out while the request waits: it only counts
  // That tick only counts the countdown down, from 0 to -1, and the log still holds just one site
  // request.
  EXPECT_EQ(form_->State.Countdown, -1);
  ASSERT_TRUE(PumpUntil([&] { return form_->Settling; }));
  EXPECT_EQ(NextSiteRequests().size(), 1u);

  // A page that keeps loading: the tick that finds the count run out ends the settle wait and
  // reports the visit in the same tick, once the first exchange is over.
  form_->State.Countdown = 0;
  // Progress 50 is reported as a loading page would report it. The tick that then finds the count
  // at 0 ends settling and starts the second exchange, which carries the visit report.
  browser_->Progress(50);
  Tick();
  EXPECT_FALSE(form_->Settling);
  EXPECT_TRUE(form_->ExchangeRunning);
  ASSERT_TRUE(PumpUntil([&] { return NextSiteRequests().size() == 2; }));
  EXPECT_NE(NextSiteRequests()[1]["body"].get<std::string>().find("id_u="), std::string::npos);
}

TEST_F(SurfCycleTest, PauseResumeSkipAndOpenInBrowser) {
  SignIn();
  wxCommandEvent click;
  form_->BitBtn1Click(click);
  // BitBtn1 opens the current site's address outside the client through OpenPage; with no site
  // nothing opens, and a file: address is refused.
  EXPECT_TRUE(opened_.empty()) << "no site yet";

  Reply(SiteBody({{8, "http://127.0.0.1:9/demo/plain"}}));
  Exchange();
  form_->BitBtn1Click(click);
  EXPECT_EQ(opened_, std::vector<std::string>{"http://127.0.0.1:9/demo/plain"});
  Reply(SiteBody({{8, "file:///etc/passwd"}}));
  Exchange();
  form_->BitBtn1Click(click);
  EXPECT_EQ(opened_.size(), 1u) << "only web addresses leave the client";

  form_->Timer1.Start(3'600'000);  // running, but never ticking by itself here
  form_->State.Countdown = 1;
  // With Timer1 running, the hot key raises the countdown from 1 to 3. Label5Click pauses: Timer1
  // stops and Label2 replaces Label5. The hot key then leaves the count alone, and Label2Click
  // resumes.
  form_->WMHotKey();
  EXPECT_EQ(form_->State.Countdown, 3);
  form_->Label5Click();
  EXPECT_FALSE(form_->Timer1.IsRunning());
  EXPECT_FALSE(form_->Label5->IsShown());
  EXPECT_TRUE(form_->Label2->IsShown());
  form_->State.Countdown = 9;
  form_->WMHotKey();
  EXPECT_EQ(form_->State.Countdown, 9) << "the skip does nothing while paused";
  form_->Label2Click();
  EXPECT_TRUE(form_->Timer1.IsRunning());
  EXPECT_TRUE(form_->Label5->IsShown());
  EXPECT_FALSE(form_->Label2->IsShown());
  form_->Timer1.Stop();

  // The browser's status text goes straight to Label3, and an empty text clears it.
  browser_->StatusText(wxString::FromUTF8("http://127.0.0.1:9/ссылка"));
  EXPECT_EQ(Utf8(form_->Label3->GetLabel()), "http://127.0.0.1:9/ссылка");
  browser_->StatusText("");
  EXPECT_EQ(Utf8(form_->Label3->GetLabel()), "");
}

}  // namespace
}  // namespace quendrix
