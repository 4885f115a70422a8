// The sign-in: every outcome of an attempt, the settings file at each attempt, the successful
// sign-in with its first next-site request, the three retry timers, the cancel icon and the
// hand-over to the updater.
#include <sys/stat.h>

#include "service/ServiceClient.h"
#include "tests/session/SessionFixture.h"

namespace sessiontest {
namespace {

// The caption of Button1 while an attempt is under way.
const char* const kBusy = "Выполняется вход ...";
// The caption of the idle Button1.
const char* const kEnter = "Войти";
// Message-line text when the service is unreachable or its reply cannot be parsed.
const char* const kNoServer = "Ожидается соединение с сервером";
// Message-line text when the reply parses but its id is not usable.
const char* const kBadData = "Ошибка загрузки данных";

// ---- One attempt and its outcome on the panel ----

struct OutcomeCase {
  // Used as the suffix of the test name, so each row needs a distinct identifier-like name.
  const char* name;
  const char* email;   ///< typed into the e-mail box
  bool online;         ///< what the connectivity check reports
  const char* fault;   ///< control fault set before the attempt, or nullptr
  const char* label8;  ///< expected message line
  const char* button;  ///< expected caption of Button1
  // Whether Button1 must be enabled after the outcome.
  bool buttonEnabled;
  // Whether the e-mail box must be enabled after the outcome.
  bool editEnabled;
  wxTimer TForm1::*timer;  ///< the retry timer that must run, or nullptr for none
  // Whether the cancel icon must be shown after the outcome.
  bool image1Shown;
  bool requests;  ///< whether the attempt reached the service
};

// One instance per row of kOutcomes.
class Outcome : public SessionTest, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcome, LeavesThePanelAsTheFailureTableSays) {
  const OutcomeCase& c = GetParam();
  Start();
  // The Online callback reads this flag during the attempt, so it must be set before the click.
  online = c.online;
  if (c.fault) Fault(c.fault);
  form->Image1->Hide();  // shown at creation; only an outcome that needs it may show it again
  Click(c.email);
  // WaitForOutcome returns once the caption leaves the progress text, a retry timer runs, or the
  // message line has text.
  ASSERT_TRUE(WaitForOutcome());

  EXPECT_EQ(form->Label8->GetLabel(), U(c.label8));
  EXPECT_EQ(form->Button1->GetLabel(), U(c.button));
  EXPECT_EQ(form->Button1->IsEnabled(), c.buttonEnabled);
  EXPECT_EQ(form->Edit1->IsEnabled(), c.editEnabled);
  // Exactly the row's timer runs; for a row with nullptr, none of the three does.
  for (wxTimer TForm1::*timer : {&TForm1::Timer2, &TForm1::Timer3, &TForm1::Timer6})
    EXPECT_EQ((form->*timer).IsRunning(), timer == c.timer);
  EXPECT_EQ(form->Image1->IsShown(), c.image1Shown);
  // No row signs the member in: the sign-in panel stays and the surf panel stays hidden.
  EXPECT_EQ(form->State.LoggedIn, 0);
  EXPECT_TRUE(form->CheckBox1->IsShown());
  EXPECT_FALSE(form->Panel3->IsShown());
  // Rows with requests false stop before contacting the service: a blank e-mail, or no connection.
  EXPECT_EQ(service->RequestLog().empty(), !c.requests);
}

// Spaces and tabs count as an empty e-mail. An id of 0, a negative id or an empty id gives the
// bad-data text, while an id that is not a number or too few fields gives the no-server text.
// logged_limit leaves the message line empty and the button busy on Timer3, and an unknown e-mail
// or a garbage reply starts no timer.
const OutcomeCase kOutcomes[] = {
    {"EmptyEmail", " \t ", true, nullptr, "Ошибка: Введите E-mail", kEnter, true, true, nullptr, false, false},
    {"NoInternet", "pro@quendrix.test", false, nullptr, "Отсутствует подключение к Интернету", kBusy, false, false,
     &TForm1::Timer2, true, false},
    {"VersionRequestFails", "pro@quendrix.test", true, "status=500&path=/version.txt", kNoServer, kEnter, true, false,
     &TForm1::Timer2, true, true},
    {"VersionConnectionDropped", "pro@quendrix.test", true, "drop=1&path=/version.txt", kNoServer, kEnter, true, false,
     &TForm1::Timer2, true, true},
    {"LoginPostFails", "pro@quendrix.test", true, "status=500&path=/setautorize.php", kNoServer, kEnter, true, false,
     &TForm1::Timer2, true, true},
    {"IdZero", "pro@quendrix.test", true, "path=/setautorize.php&body=logged_true|0|Agent|Name|0", kBadData, kEnter, true,
     false, &TForm1::Timer2, true, true},
    {"IdNegative", "pro@quendrix.test", true, "path=/setautorize.php&body=logged_true|-3|Agent", kBadData, kEnter, true,
     false, &TForm1::Timer2, true, true},
    {"IdEmpty", "pro@quendrix.test", true, "path=/setautorize.php&body=logged_true||Agent", kBadData, kEnter, true, false,
     &TForm1::Timer2, true, true},
    {"IdNotANumber", "pro@quendrix.test", true, "path=/setautorize.php&body=logged_true|12a|Agent", kNoServer, kEnter,
     true, false, &TForm1::Timer2, true, true},
    {"OnlyTwoFields", "pro@quendrix.test", true, "path=/setautorize.php&body=logged_true|12", kNoServer, kEnter, true,
     false, &TForm1::Timer2, true, true},
    {"OnlyTwoFieldsAndABar", "pro@quendrix.test", true, "path=/setautorize.php&body=logged_true|12|", kNoServer, kEnter,
     true, false, &TForm1::Timer2, true, true},
    {"LoggedLimitWord", "pro@quendrix.test", true, "path=/setautorize.php&body=logged_limit", "", kBusy, false, false,
     &TForm1::Timer3, false, true},
    {"LoggedAlreadyWord", "pro@quendrix.test", true, "path=/setautorize.php&body=logged_already",
     "Программа с этим E-mail уже запущена\nпопытка подключения через 3 минуты", kEnter, true, false, &TForm1::Timer6,
     true, true},
    {"UnknownEmail", "nobody@quendrix.test", true, nullptr, "Пользователь с таким E-mail не найден", kEnter, true, true,
     nullptr, false, true},
    {"GarbageReply", "pro@quendrix.test", true, "path=/setautorize.php&garbage=1",
     "Пользователь с таким E-mail не найден", kEnter, true, true, nullptr, false, true},
};

// Tests are named after each row's name field.
INSTANTIATE_TEST_SUITE_P(Rows, Outcome, testing::ValuesIn(kOutcomes),
                         [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// ---- The settings file ----

TEST_F(SessionTest, EveryAttemptWritesTheSettingsFileBeforeAnyRequest) {
  Start();
  // Ticked: the e-mail is remembered even when the service does not know it.
  Click("  nobody@quendrix.test ");
  ASSERT_TRUE(WaitForOutcome());
  auto read = quendrix::ReadSettingsFile(folder.settings());
  // lines[1] holds the remember flag, "1" while the box is ticked.
  EXPECT_EQ(read.lines[1], "1");
  EXPECT_EQ(read.email(), "nobody@quendrix.test");  // trimmed

  // Unticked: the flag "0" and nothing else, again for an unknown e-mail.
  form->CheckBox1->SetValue(false);
  Click("nobody@quendrix.test");
  // The second POST together with a re-enabled e-mail box marks the attempt as finished.
  ASSERT_TRUE(PumpUntil([&] { return LoginPosts() == 2 && form->Edit1->IsEnabled(); }));
  // Unticked, the file holds only the section line and "0", with CRLF line ends and no e-mail.
  EXPECT_EQ(folder.SettingsContent(), "[Options]\r\n0\r\n");

  // Also without a connection, where no request goes out at all.
  form->CheckBox1->SetValue(true);
  online = false;
  // Offline, the file is still written, with the e-mail in code-page form, and LoginPosts stays at
  // 2: the file is written before the connectivity check.
  Click("тест@пример.рф");
  read = quendrix::ReadSettingsFile(folder.settings());
  EXPECT_EQ(read.lines[1], "1");
  EXPECT_EQ(read.email(), quendrix::Utf8ToCp1251("тест@пример.рф"));
  EXPECT_EQ(LoginPosts(), 2u);
}

TEST_F(SessionTest, AnEmptyEmailWritesNoSettingsFile) {
  Start();
  Click("");
  // A blank e-mail is rejected before any file is written.
  EXPECT_FALSE(folder.SettingsContent());
}

// ---- Success ----

TEST_F(SessionTest, ASuccessfulSignInShowsTheSurfPanelAndItsFirstRequestIsAccepted) {
  Start();
  SignIn("pro@quendrix.test");
  RecordingBrowserHost* browserHost = RecordingBrowserHost::Current();

  // 1.
  json member;
  // The service's member list gives the id to compare with.
  for (const json& m : Control("members"))
    if (m["email"] == "pro@quendrix.test") member = m;
  EXPECT_EQ(form->State.UserId, std::to_string(member["id"].get<int64_t>()));
  EXPECT_EQ(form->Button1->GetLabel(), U("Вход выполнен"));
  ASSERT_TRUE(form->State.LoginFields);
  // The browser's user agent is the third login field, converted from code-page to UTF-8.
  EXPECT_EQ(browserHost->userAgent, quendrix::Cp1251ToUtf8(form->State.LoginFields->At(2)));
  EXPECT_FALSE(browserHost->userAgent.empty());
  // 2.
  for (wxWindow* w : std::initializer_list<wxWindow*>{form->Image2, form->Label1, form->Button1, form->CheckBox1,
                                                      form->Edit1, form->Image1})
    EXPECT_FALSE(w->IsShown());
  EXPECT_FALSE(form->Edit1->IsEnabled());
  EXPECT_TRUE(form->Panel3->IsShown());
  // 3.-4.
  EXPECT_EQ(form->Label6->GetLabel(), U("Работа программы начнется через 10 секунд, пожалуйста подождите ..."));
  ASSERT_TRUE(form->State.SiteParams);
  // Two lines: "ph=" plus 32 characters (35 in all), and "id_s=0".
  ASSERT_EQ(form->State.SiteParams->Lines().size(), 2u);
  EXPECT_EQ(form->State.SiteParams->Lines()[0].substr(0, 3), "ph=");
  EXPECT_EQ(form->State.SiteParams->Lines()[0].size(), 35u);
  EXPECT_EQ(form->State.SiteParams->Lines()[1], "id_s=0");
  // 5.-7. (Whether it is maximised cannot be seen without a window manager.)
  EXPECT_TRUE(form->Timer1.IsRunning());
  EXPECT_TRUE(form->Timer7.IsRunning());
  EXPECT_FALSE(form->Timer2.IsRunning());
  EXPECT_FALSE(form->Timer6.IsRunning());
  const wxSize client = form->GetClientSize();
  // Panel5 sits 490 pixels from the right and 266 from the bottom of the client area.
  EXPECT_EQ(form->Panel5->GetPosition(), wxPoint(client.x - 490, client.y - 266));

  // The first next-site request goes out with the prepared fields, and the service accepts its signature.
  form->Timer1.Stop();
  form->State.Countdown = 0;
  Tick(&TForm1::Timer1Timer);
  ASSERT_TRUE(PumpUntil([&] { return !form->State.SiteReply.empty(); }));
  EXPECT_NE(form->State.SiteReply.find("OKEY_START_SURF"), std::string::npos) << form->State.SiteReply;

  // Exactly the requests of a sign-in, in order: the version check with the client's first
  // headers, then the login POST and the next-site request with the browser-like ones.
  const std::vector<json> log = service->RequestLog();
  // Exactly three requests: the version check, the login POST and the next-site request.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["method"], "GET");
  EXPECT_EQ(log[0]["path"], "/version.txt");
  // The version check has its own header set, with no Accept-Language; the two later requests
  // share a different, browser-like set.
  EXPECT_EQ(Header(log[0], "User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
  EXPECT_EQ(Header(log[0], "Accept"), "text/html, */*");
  EXPECT_FALSE(Header(log[0], "Accept-Language"));
  EXPECT_EQ(log[1]["method"], "POST");
  EXPECT_EQ(log[1]["path"], "/setautorize.php");
  EXPECT_EQ(log[1]["body"], "login_name=pro@quendrix.test&login=submit");
  EXPECT_EQ(log[2]["path"], "/e8g3xi3cnext_sitefbcx53n.php");
  for (const json* r : {&log[1], &log[2]}) {
    EXPECT_EQ(Header(*r, "User-Agent"),
              "Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.9.0.10) Gecko/2009042316 Firefox/3.0.10");
    EXPECT_EQ(Header(*r, "Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    EXPECT_EQ(Header(*r, "Accept-Language"), "ru,en-us;q=0.7,en;q=0.3");
    EXPECT_EQ(Header(*r, "Accept-Charset"), "windows-1251,utf-8;q=0.7,*;q=0.7");
    EXPECT_FALSE(Header(*r, "Referer"));
  }
  // The next-site request carries a Cookie header.
  EXPECT_TRUE(Header(log[2], "Cookie"));
}

// A reply with both logged_limit and logged_true signs in: the id 77 and the user agent "Agent 7"
// come from its fields, and no limit retry starts. times=1 applies the fault to this one POST
// only.
TEST_F(SessionTest, AReplyWithBothLimitAndSuccessSignsIn) {
  Start();
  Fault("path=/setautorize.php&times=1&body=logged_limit logged_true|77|Agent 7");
  Click("pro@quendrix.test");
  ASSERT_TRUE(PumpUntil([&] { return form->State.LoggedIn == 1; }));
  EXPECT_EQ(form->State.UserId, "77");
  EXPECT_EQ(RecordingBrowserHost::Current()->userAgent, "Agent 7");
  EXPECT_FALSE(form->Timer3.IsRunning());
}

TEST_F(SessionTest, ACyrillicEmailGoesOutInItsCodePageAndSignsIn) {
  Start();
  SignIn("тест@пример.рф");
  const std::vector<json> posts = Requests("/setautorize.php");
  ASSERT_EQ(posts.size(), 1u);
  // Each Cyrillic letter goes out as one percent-escaped code-page byte, while "@" and "." stay
  // literal.
  EXPECT_EQ(posts[0]["body"], "login_name=%F2%E5%F1%F2@%EF%F0%E8%EC%E5%F0.%F0%F4&login=submit");
}

// ---- Timer2: the automatic sign-in of a remembered member ----

TEST_F(SessionTest, ARememberedMemberIsSignedInOnTheFifteenthTickAndNotMaximised) {
  // The file is written before the window exists, so start-up finds a remembered member and starts
  // Timer2.
  ASSERT_TRUE(quendrix::WriteSettingsFile(folder.settings(), true, "vip@quendrix.test"));
  // Start() is not used because the settings file must be in place before CreateForm.
  service = std::make_unique<ExchangeProcess>();
  CreateForm();
  ASSERT_TRUE(form->Timer2.IsRunning());
  form->Timer2.Stop();
  // Ticks 1 to 14 show 14 down to 1 seconds.
  for (int shown = 14; shown >= 1; --shown) {
    Tick(&TForm1::Timer2Timer);
    EXPECT_EQ(form->Button1->GetLabel(), U("Вход через ") + wxString::Format("%d", shown) + U(" сек."));
  }
  // The countdown itself sends nothing.
  EXPECT_TRUE(service->RequestLog().empty());
  // Shown here so the test can check that the starting tick hides the cancel icon.
  form->Image1->Show();
  Tick(&TForm1::Timer2Timer);  // the tick that shows 0 starts the attempt
  // The starting tick resets AutoLoginTicks to 0.
  EXPECT_EQ(form->State.AutoLoginTicks, 0);
  EXPECT_FALSE(form->Image1->IsShown());
  EXPECT_EQ(form->State.LoginEmail, "vip@quendrix.test");
  ASSERT_TRUE(PumpUntil([&] { return form->State.LoggedIn == 1; }));
  // The flag was "1" at start-up: the window keeps the size the sign-in gives it.
  EXPECT_FALSE(form->IsMaximized());
  // 800x600 is the client size the sign-in gives.
  EXPECT_EQ(form->GetClientSize(), wxSize(800, 600));
}

// ---- Timer3: logged_limit ----

TEST_F(SessionTest, LoggedLimitRetriesAfterTwoToFiveTicksWithTheSameEmail) {
  Start({"--login-limit", "1"});
  {
    // Another client of the same address uses the one attempt the service allows a minute.
    quendrix::ServiceClient other(service->Host());
    quendrix::FormFields fields;
    fields.Add("login_name", "vip@quendrix.test");
    fields.Add("login", "submit");
    bool done = false;
    other.Post("/setautorize.php", fields, [&](quendrix::ServiceResult) { done = true; });
    ASSERT_TRUE(PumpUntil([&] { return done; }));
  }
  // Preset text shows that logged_limit leaves the message line alone.
  form->Label8->SetLabelText("earlier message");
  Click("pro@quendrix.test");
  ASSERT_TRUE(PumpUntil([&] { return form->Timer3.IsRunning(); }));
  form->Timer3.Stop();
  EXPECT_EQ(form->Button1->GetLabel(), U(kBusy));
  EXPECT_FALSE(form->Button1->IsEnabled());
  EXPECT_EQ(form->Label8->GetLabel(), "earlier message");

  // The box changes meanwhile; the retry still uses the e-mail of the attempt.
  form->Edit1->ChangeValue("vip@quendrix.test");
  const size_t postsBefore = LoginPosts();
  Tick(&TForm1::Timer3Timer);
  // ReloginDelay is drawn by the first tick.
  const int delay = form->State.ReloginDelay;
  EXPECT_GE(delay, 2);
  EXPECT_LE(delay, 5);
  // Trace for a delay of 4: after the first tick the caption shows 3, then 2 and 1 on the next two
  // ticks, and the final tick below sends the POST.
  for (int ticks = 1; ticks < delay; ++ticks) {
    EXPECT_EQ(form->Button1->GetLabel(), U("Вход через ") + wxString::Format("%d", delay - ticks) + U(" сек."));
    if (ticks + 1 < delay) Tick(&TForm1::Timer3Timer);
  }
  EXPECT_EQ(LoginPosts(), postsBefore);
  // With delay at least 2, this final tick always runs.
  if (delay > 1) Tick(&TForm1::Timer3Timer);
  EXPECT_EQ(form->State.ReloginTicks, 0);
  ASSERT_TRUE(PumpUntil([&] { return LoginPosts() == postsBefore + 1; }));
  EXPECT_EQ(Requests("/setautorize.php").back()["body"], "login_name=pro@quendrix.test&login=submit");
  // The service still limits the address, so Timer3 is armed again.
  ASSERT_TRUE(PumpUntil([&] { return form->Timer3.IsRunning(); }));  // still limited: again

  // Every draw lies in 2..5, and each of them comes up.
  form->Timer3.Stop();
  // With both counters reset before each tick, every tick draws anew; 200 draws must cover exactly
  // 2, 3, 4 and 5.
  std::set<int> seen;
  for (int i = 0; i < 200; ++i) {
    form->State.ReloginTicks = 0;
    form->State.ReloginDelay = 0;
    Tick(&TForm1::Timer3Timer);
    seen.insert(form->State.ReloginDelay);
  }
  EXPECT_EQ(seen, (std::set<int>{2, 3, 4, 5}));
}

// ---- Timer6: logged_already; the cancel icon ----

TEST_F(SessionTest, LoggedAlreadyRetriesAfter180TicksAndTheCancelIconStopsEverything) {
  Start();
  // The member is signed in elsewhere.
  quendrix::ServiceClient other(service->Host());
  quendrix::FormFields fields;
  fields.Add("login_name", "pro@quendrix.test");
  fields.Add("login", "submit");
  quendrix::Text reply;
  other.Post("/setautorize.php", fields, [&](quendrix::ServiceResult r) { reply = r.body; });
  ASSERT_TRUE(PumpUntil([&] { return !reply.empty(); }));
  ASSERT_NE(reply.find("logged_true"), std::string::npos);

  Click("pro@quendrix.test");
  ASSERT_TRUE(PumpUntil([&] { return form->Timer6.IsRunning(); }));
  form->Timer6.Stop();
  EXPECT_EQ(form->Label8->GetLabel(), U("Программа с этим E-mail уже запущена\nпопытка подключения через 3 минуты"));
  EXPECT_TRUE(form->Image1->IsShown());
  EXPECT_FALSE(form->Edit1->IsEnabled());
  const size_t posts = LoginPosts();
  // Ticks 1 to 179 show 179 down to 1 seconds; the 180th sends the POST and re-arms Timer6, since
  // the member is still signed in elsewhere.
  for (int shown = 179; shown >= 1; --shown) {
    Tick(&TForm1::Timer6Timer);
    ASSERT_EQ(form->Button1->GetLabel(), U("Вход через ") + wxString::Format("%d", shown) + U(" сек."));
  }
  EXPECT_EQ(LoginPosts(), posts);
  Tick(&TForm1::Timer6Timer);
  EXPECT_EQ(form->State.RetryWaitTicks, 0);
  ASSERT_TRUE(PumpUntil([&] { return LoginPosts() == posts + 1 && form->Timer6.IsRunning(); }));

  // Cancel: every retry and its counter stop; the panel is idle again.
  form->Timer2.Start();
  form->Timer4.Start();
  form->Timer5.Start();
  form->State.AutoLoginTicks = 4;
  form->State.RetryWaitTicks = 9;
  form->State.LogoutTicks = 2;
  form->Timer7.Start();
  wxMouseEvent click(wxEVT_LEFT_UP);
  // The cancel stops Timers 1 to 6 and zeroes their counters and Countdown, but Timer7 and Timer8
  // keep running.
  form->Image1Click(click);
  for (const wxTimer* t : {&form->Timer1, &form->Timer2, &form->Timer3, &form->Timer4, &form->Timer5, &form->Timer6})
    EXPECT_FALSE(t->IsRunning());
  EXPECT_TRUE(form->Timer7.IsRunning());
  EXPECT_TRUE(form->Timer8.IsRunning());
  EXPECT_EQ(form->State.AutoLoginTicks + form->State.RetryWaitTicks + form->State.LogoutTicks, 0);
  EXPECT_EQ(form->State.Countdown, 0);
  EXPECT_TRUE(form->Edit1->IsEnabled());
  EXPECT_TRUE(form->Button1->IsEnabled());
  EXPECT_EQ(form->Button1->GetLabel(), U(kEnter));
  EXPECT_FALSE(form->Image1->IsShown());
}

// The POST is delayed 700 ms and cancelled while pending; its logged_true reply, when it arrives,
// must not sign the member in.
TEST_F(SessionTest, ASignInCancelledWhileItsReplyIsOnTheWayStaysCancelled) {
  Start();
  Fault("path=/setautorize.php&delay-ms=700");
  Click("pro@quendrix.test");
  // LoginParams is set once the POST has been sent.
  ASSERT_TRUE(PumpUntil([&] { return form->State.LoginParams.has_value(); }));  // the POST is on its way
  wxMouseEvent click(wxEVT_LEFT_UP);
  form->Image1Click(click);
  ASSERT_TRUE(PumpUntil([&] { return LoginPosts() == 1 && !form->IdHTTP1->Busy(); }));
  // A little more time lets the late reply's handler run before the checks.
  quendrix::test::Pump(std::chrono::milliseconds(200));
  EXPECT_EQ(form->State.LoggedIn, 0);
  EXPECT_TRUE(form->CheckBox1->IsShown());
  EXPECT_EQ(form->Button1->GetLabel(), U(kEnter));
  EXPECT_TRUE(form->Edit1->IsEnabled());
}

// ---- The update hand-over ----

class Updater : public SessionTest {
 protected:
  std::filesystem::path Program() const { return folder.work() / "res" / "QuendrixUpdater"; }
  // The script writes ../updater-ran, so the record lands in the work folder only if the script
  // runs from res.
  std::filesystem::path Record() const { return folder.work() / "updater-ran"; }
  void WriteUpdater(std::filesystem::perms perms) {
    // The script records its working folder and its arguments.
    std::ofstream(Program()) << "#!/bin/sh\necho \"$PWD $*\" > ../updater-ran\n";
    std::filesystem::permissions(Program(), perms);
  }
};

// A service version of "9,9" differs from the client's, so the updater starts in res with "-start"
// and the window ends without a sign-in or logout.
TEST_F(Updater, AnotherVersionStartsTheUpdaterInResAndEndsWithoutLogout) {
  WriteUpdater(std::filesystem::perms::owner_all);
  Start({"--client-version", "9,9"});
  Click("pro@quendrix.test");
  ASSERT_TRUE(PumpUntil([&] { return !formRef; }));
  // The updater runs on its own; wait until its record has content.
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(Record()) && std::filesystem::file_size(Record()) > 0; }));
  std::ifstream in(Record());
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, (folder.work() / "res").string() + " -start");
  // Nothing after the version check: no sign-in, no logout.
  const std::vector<json> log = service->RequestLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["path"], "/version.txt");
}

// A version body that differs from the client's only by a trailing line break still counts as
// another version, and the window ends.
TEST_F(Updater, AVersionThatDiffersOnlyByALineBreakCountsAsAnother) {
  WriteUpdater(std::filesystem::perms::owner_all);
  Start();
  Fault("path=/version.txt&body=1,5\n");
  Click("pro@quendrix.test");
  ASSERT_TRUE(PumpUntil([&] { return !formRef; }));
}

// Two rounds on the same window: first with no updater file, then with a file that is not
// executable.
TEST_F(Updater, AnUpdaterThatCannotBeStartedLeavesTheClientRunningWithAMessage) {
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "not executable" : "missing");
    if (present) WriteUpdater(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The service and the window are created only in the first round.
    if (!service) Start({"--client-version", "9,9"});
    Click("pro@quendrix.test");
    ASSERT_TRUE(WaitForOutcome());
    ASSERT_TRUE(formRef);
    EXPECT_EQ(form->Label8->GetLabel(), U("Ошибка: Не удалось запустить программу обновления"));
    // ExitMode stays 0, so the client keeps running.
    EXPECT_EQ(form->State.ExitMode, 0);
    EXPECT_TRUE(form->Button1->IsEnabled());
    EXPECT_TRUE(form->Edit1->IsEnabled());
    EXPECT_TRUE(form->CheckBox1->IsEnabled());
    EXPECT_FALSE(form->Timer2.IsRunning());
    EXPECT_FALSE(std::filesystem::exists(Record()));
    EXPECT_EQ(LoginPosts(), 0u);
    // Cleared so the next round's WaitForOutcome does not return at once on this round's message.
    form->Label8->SetLabelText("");
  }
}

}  // namespace
}  // namespace sessiontest
