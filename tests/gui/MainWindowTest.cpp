// The main window in a desktop without a notification area: creation, both panels, links, keys,
// dragging, and what close and minimise do there.
#include <wx/settings.h>
#include <wx/uiaction.h>

#include "settings/SettingsFile.h"
#include "tests/gui/FormFixture.h"

namespace guitest {
namespace {

bool TimerRunning(const wxTimer& timer) { return timer.IsRunning(); }

class MainWindow : public FormTest {
 protected:
  // An ASSERT in SetUp ends the test before its body runs, so on a desktop that has a tray every
  // test of this fixture fails with this message.
  void SetUp() override { ASSERT_FALSE(wxTaskBarIcon::IsAvailable()) << "these tests need a desktop without a tray"; }
};

TEST_F(MainWindow, FirstStartShowsTheEmptySignInPanelCentredWithNothingCountingDown) {
  Start();
  EXPECT_TRUE(form->IsShown());
  EXPECT_EQ(form->GetClientSize(), wxSize(250, 309));
  EXPECT_EQ(form->GetPosition(), CentredPosition());
  EXPECT_FALSE(form->Parked());
  EXPECT_EQ(form->Edit1->GetValue(), "");
  EXPECT_TRUE(form->CheckBox1->IsShown());
  EXPECT_TRUE(form->CheckBox1->GetValue());
  EXPECT_EQ(form->CheckBox1->GetLabel(), wxString::FromUTF8("Запомнить меня"));
  EXPECT_TRUE(form->Image1->IsShown());
  EXPECT_EQ(form->Image1->GetToolTipText(), wxString::FromUTF8("Нажмите для отмены входа"));
  EXPECT_FALSE(form->Panel3->IsShown());
  // Timer1 to Timer7 are all set to one second and stopped; only Timer8 runs, on a 7-second
  // period.
  for (const wxTimer* timer : {&form->Timer1, &form->Timer2, &form->Timer3, &form->Timer4, &form->Timer5,
                               &form->Timer6, &form->Timer7}) {
    EXPECT_FALSE(TimerRunning(*timer));
    EXPECT_EQ(timer->GetInterval(), 1000);
  }
  EXPECT_TRUE(form->Timer8.IsRunning());
  EXPECT_EQ(form->Timer8.GetInterval(), 7000);
  // The first state: only the host and the version hold text; the countdown waits at 10.
  EXPECT_EQ(form->State.ServiceHost, "127.0.0.1:8095");
  EXPECT_EQ(form->State.ClientVersion, "1,5");
  EXPECT_EQ(form->State.StartDelay, 10);
  EXPECT_EQ(form->State.Countdown, 10);
  EXPECT_EQ(form->State.LoggedIn, 0);
  EXPECT_EQ(form->State.ExitMode, 0);
  // An empty ConfigLines means no settings file has been read into the state.
  EXPECT_EQ(form->State.ConfigLines, quendrix::ConfigLines{});
  EXPECT_EQ(form->ProfileBaseDirectory, folder.work() / "defaults" / "profile");
  ASSERT_TRUE(form->IdHTTP1);
  EXPECT_EQ(form->IdHTTP1->ReadTimeoutMs(), 25000);
  EXPECT_EQ(form->IdHTTP1->ServiceHost(), "127.0.0.1:8095");
  // The watchdog runs from the first activation on, idle.
  ASSERT_TRUE(form->WorkThread);
  EXPECT_FALSE(form->WorkThread->Active);
}

// What the settings file holds decides the e-mail box and the automatic sign-in.
struct SettingsCase {
  const char* name;
  // Selects the branch in the test body: WriteSettings with this text, or RememberEmail when it is
  // nullptr.
  const char* file;      ///< raw content, or nullptr to write a remembered e-mail
  const char* remember;  ///< the remembered e-mail (UTF-8) when file is nullptr
  const char* edit1;     ///< expected e-mail box
  // Also decides the focus-order check: Button1 must sit before CheckBox1 exactly when this is
  // true.
  bool countdown;        ///< Timer2 running
  const char* flag;      ///< ConfigLines entry 1 after reading
};

class SettingsAtStart : public MainWindow, public testing::WithParamInterface<SettingsCase> {};

// Uses Create, not Start, so everything is checked right after construction, before the first
// activation.
TEST_P(SettingsAtStart, FillTheEmailBoxAndStartTheCountdown) {
  const SettingsCase& c = GetParam();
  if (c.file) {
    folder.WriteSettings(c.file);
  } else {
    folder.RememberEmail(c.remember);
  }
  Create();
  EXPECT_EQ(form->Edit1->GetValue(), wxString::FromUTF8(c.edit1));
  EXPECT_EQ(TimerRunning(form->Timer2), c.countdown);
  EXPECT_EQ(form->State.ConfigLines[1], c.flag);
  EXPECT_TRUE(form->CheckBox1->GetValue());
  // With the countdown running, Enter's button comes first in the focus order.
  const wxWindowList& children = form->ClientPanel->GetChildren();
  const auto button = std::find(children.begin(), children.end(), form->Button1);
  const auto box = std::find(children.begin(), children.end(), form->CheckBox1);
  EXPECT_EQ(std::distance(children.begin(), button) < std::distance(children.begin(), box), c.countdown);
}

// Only a flag line of exactly "1" starts the countdown: " 1" and "01" are kept as read but leave
// the box empty, even though the Base64 line is valid. With a bad Base64 line the flag reads back
// as "0". An empty e-mail line with flag "1" still counts down.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsAtStart,
    testing::Values(
        SettingsCase{"Remembered", nullptr, "member@example.com", "member@example.com", true, "1"},
        SettingsCase{"Cyrillic", nullptr, "почта@пример.рф", "почта@пример.рф", true, "1"},
        SettingsCase{"EmptyEmailLine", "[Options]\r\n1\r\n\r\n\r\n", nullptr, "", true, "1"},
        SettingsCase{"NotRemembered", "[Options]\r\n0\r\n", nullptr, "", false, "0"},
        SettingsCase{"BlankBeforeFlag", "[Options]\r\n 1\r\nbWVtYmVy\r\n\r\n", nullptr, "", false, " 1"},
        SettingsCase{"LeadingZero", "[Options]\r\n01\r\nbWVtYmVy\r\n\r\n", nullptr, "", false, "01"},
        SettingsCase{"BrokenBase64", "[Options]\r\n1\r\n***\r\n\r\n", nullptr, "", false, "0"},
        SettingsCase{"Empty", "", nullptr, "", false, ""}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

TEST_F(MainWindow, WithoutATrayARememberedMemberStillSeesTheWindow) {
  // Nothing could bring a parked window back here, so it is shown, with a taskbar button.
  folder.RememberEmail("member@example.com");
  Start();
  EXPECT_TRUE(form->IsShown());
  EXPECT_EQ(form->GetPosition(), CentredPosition());
  EXPECT_TRUE(form->Timer2.IsRunning());
  EXPECT_FALSE(form->HasFlag(wxFRAME_NO_TASKBAR));
}

TEST_F(MainWindow, WithoutATrayCloseAndMinimiseKeepTheWindowReachable) {
  Start();
  ASSERT_TRUE(form->IsShown());
  // Close only hides nothing here: the window stays alive, shown, and keeps its taskbar button.
  form->Close();  // what the title bar, the window menu and Alt+F4 do
  Flush();
  EXPECT_TRUE(formRef);
  EXPECT_TRUE(form->IsShown());
  EXPECT_FALSE(form->HasFlag(wxFRAME_NO_TASKBAR));
  // The minimise notice is sent straight to the window's handler, and the window must still be
  // shown afterwards.
  wxIconizeEvent minimised(form->GetId(), true);
  form->GetEventHandler()->ProcessEvent(minimised);
  EXPECT_TRUE(form->IsShown());
}

TEST_F(MainWindow, ACloseOfTheClientItselfIsRefusedUntilTheMemberAskedToExit) {
  Start();
  // While ExitMode is 0 the request is refused and the window is not queued for deletion.
  form->RequestClose();
  Flush();
  ASSERT_TRUE(formRef);
  EXPECT_FALSE(form->IsBeingDeleted());
  form->State.ExitMode = 1;
  form->RequestClose();
  EXPECT_TRUE(PumpUntil([&] { return !formRef; }));
  // The window is already gone, so clearing the pointer keeps TearDown from destroying it a second
  // time.
  form = nullptr;
}

TEST_F(MainWindow, SignInPanelControlsStandWhereDrawn) {
  Start();
  struct Place {
    wxWindow* control;
    // With width 0 only the position is compared, because the size follows the text and the font.
    wxRect rect;  // width 0: sized by its text
  };
  const Place places[] = {
      {form->Image2, {0, 1, 240, 115}},   {form->Label8, {17, 118, 0, 0}},   {form->Label1, {17, 149, 0, 0}},
      {form->Edit1, {84, 147, 145, 21}},  {form->Label11, {164, 173, 0, 0}}, {form->Label14, {179, 189, 0, 0}},
      {form->Button1, {84, 218, 145, 30}}, {form->Image1, {60, 225, 16, 16}}, {form->CheckBox1, {84, 259, 105, 17}},
      {form->Label9, {8, 289, 0, 0}},     {form->Label7, {160, 289, 0, 0}},
  };
  for (const Place& p : places) {
    // Names the control in any failure reported inside this iteration.
    SCOPED_TRACE(p.control->GetName() + " " + p.control->GetLabel());
    EXPECT_EQ(p.control->GetPosition(), p.rect.GetPosition());
    if (p.rect.width) {
      EXPECT_EQ(p.control->GetSize(), p.rect.GetSize());
    }
    EXPECT_TRUE(p.control->IsShown());
  }
  EXPECT_EQ(form->Label1->GetLabel(), wxString::FromUTF8("Ваш E-mail:"));
  EXPECT_EQ(form->Button1->GetLabel(), wxString::FromUTF8("Войти"));
  EXPECT_EQ(form->Label7->GetLabel(), "ver. 1.6.0 beta ");
  EXPECT_EQ(form->Label8->GetLabel(), "");
  EXPECT_EQ(form->Label8->GetForegroundColour(), wxColour(255, 0, 0));
  EXPECT_EQ(form->Label9->GetForegroundColour(), wxColour(192, 192, 192));
  EXPECT_TRUE(form->Label9->GetFont().GetUnderlined());
  EXPECT_EQ(form->ClientPanel->GetBackgroundColour(), *wxWHITE);
  EXPECT_EQ(form->GetTitle(), "Quendrix");
  const wxString face = form->Label1->GetFont().GetFaceName();
  // Either face is accepted, depending on which one the machine has installed.
  EXPECT_TRUE(face == "Tahoma" || face == "DejaVu Sans") << face;
}

// At 800x600 the numbers check the advert gap: Panel2's client width is 798 and Panel5's right
// edge is 310+468-1=777, so 798-777-1=20. Panel4 starts at y 484 and Panel5's bottom is
// 334+130-1=463, so 484-463-1=20. The loop then requires the same 20-pixel gaps at three other
// sizes.
TEST_F(MainWindow, SurfPanelKeepsTheAdvertPanelTwentyPixelsFromTheCorner) {
  Start();
  ShowSurfPanel({800, 600});
  EXPECT_EQ(form->Panel3->GetRect(), wxRect(0, 0, 800, 600));
  EXPECT_EQ(form->Panel1->GetRect(), wxRect(1, 1, 798, 88));
  EXPECT_EQ(form->Panel2->GetRect(), wxRect(1, 89, 798, 510));
  EXPECT_EQ(form->Panel4->GetRect(), wxRect(0, 484, 798, 26));
  EXPECT_EQ(form->BrowserPanel->GetRect(), wxRect(0, 0, 798, 484));
  EXPECT_EQ(form->Panel5->GetRect(), wxRect(310, 334, 468, 130));
  EXPECT_TRUE(form->HasFlag(wxRESIZE_BORDER));
  for (const wxSize client : {wxSize(1024, 700), wxSize(640, 480), wxSize(1200, 900)}) {
    SCOPED_TRACE(wxString::Format("%dx%d", client.x, client.y).ToStdString());
    form->SetClientSize(client);
    ASSERT_TRUE(PumpUntil([&] { return form->Panel3->GetSize() == client; }));
    const wxRect advert = form->Panel5->GetRect();
    EXPECT_EQ(advert.GetSize(), wxSize(468, 130));
    // GetRight and GetBottom are inclusive, hence the -1 when measuring each gap.
    EXPECT_EQ(form->Panel2->GetClientSize().x - advert.GetRight() - 1, 20);
    EXPECT_EQ(form->Panel4->GetPosition().y - advert.GetBottom() - 1, 20);
    // Panel4 must reach the bottom of Panel2's client area, as in 484+26=510 at 800x600.
    EXPECT_EQ(form->Panel4->GetRect().GetBottom() + 1, form->Panel2->GetClientSize().y);
  }
}

TEST_F(MainWindow, SurfPanelStartsWithOnlyTheStatusLine) {
  Start();
  ShowSurfPanel({800, 600});
  EXPECT_TRUE(form->Label6->IsShown());
  EXPECT_EQ(form->Label6->GetLabel(), wxString::FromUTF8("Просмотр сайтов начнется через 10 секунд"));
  EXPECT_EQ(form->Label6->GetPosition(), wxPoint(16, 27));
  // On a fresh surf panel the counters, the pause label, the account links and all four buttons
  // are still hidden.
  for (wxWindow* hidden : std::initializer_list<wxWindow*>{form->Label5, form->Label2, form->Label4, form->Label10,
                                                           form->Label12, form->Label13, form->Label15, form->Label16,
                                                           form->BitBtn1, form->BitBtn2, form->BitBtn3, form->BitBtn4}) {
    EXPECT_FALSE(hidden->IsShown()) << hidden->GetLabel();
  }
  struct Button {
    wxButton* button;
    const char* caption;
    wxRect rect;
  };
  for (const Button& b : {Button{form->BitBtn2, "Пожаловаться / Блокировать", {88, 52, 185, 25}},
                          Button{form->BitBtn1, "Открыть в браузере", {288, 52, 145, 25}},
                          Button{form->BitBtn4, "Как это работает?", {448, 52, 129, 25}},
                          Button{form->BitBtn3, "Сменить пользователя", {592, 52, 153, 25}}}) {
    EXPECT_EQ(b.button->GetLabel(), wxString::FromUTF8(b.caption));
    EXPECT_EQ(b.button->GetRect(), b.rect);
    // Each button has to carry a loaded image as well as its caption.
    EXPECT_TRUE(b.button->GetBitmap().IsOk());
  }
  EXPECT_EQ(form->Label2->GetLabel(), wxString::FromUTF8("Пауза"));
  EXPECT_EQ(form->Label2->GetToolTipText(), wxString::FromUTF8("Снять с паузы"));
  EXPECT_EQ(form->Label5->GetForegroundColour(), wxColour(0, 64, 0));
  EXPECT_EQ(form->Panel1->GetBackgroundColour(), wxColour(245, 245, 245));
}

// Each page link opens its page of the service in the member's browser.
TEST_F(MainWindow, PageLinksOpenTheirPages) {
  Start();
  struct Link {
    std::function<void()> click;
    const char* url;
  };
  // A default command event for BitBtn4Click, which takes an event argument.
  wxCommandEvent none;
  const Link links[] = {
      {[&] { form->Image2Click(); }, "http://127.0.0.1:8095/"},
      {[&] { form->Label9Click(); }, "http://127.0.0.1:8095/download.html"},
      {[&] { form->Label11Click(); }, "http://127.0.0.1:8095/promo/"},
      {[&] { form->Label14Click(); }, "http://127.0.0.1:8095/obuchenie_quendrix.html"},
      {[&] { form->Label13Click(); }, "http://127.0.0.1:8095/accounts/"},
      {[&] { form->Label15Click(); }, "http://127.0.0.1:8095/accounts/"},
      {[&] { form->Label16Click(); }, "http://127.0.0.1:8095/referrals/"},
      {[&] { form->BitBtn4Click(none); }, "http://127.0.0.1:8095/kak_yeto_rabotaet.html"},
  };
  for (const Link& link : links) {
    // Cleared before each click, so each click must open exactly its own one address.
    opened.clear();
    link.click();
    EXPECT_EQ(opened, std::vector<std::string>{link.url});
  }
}

// Every link turns red under the pointer; when the pointer leaves, Label9 returns to grey and the
// rest to the system highlight colour.
TEST_F(MainWindow, LinksTurnRedUnderThePointerAndTakeTheirColourWhenItLeaves) {
  Start();
  const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  struct Link {
    wxGenericStaticText* label;
    wxColour leave;
  };
  for (const Link& l : {Link{form->Label9, wxColour(192, 192, 192)}, Link{form->Label11, highlight},
                        Link{form->Label14, highlight}, Link{form->Label13, highlight},
                        Link{form->Label15, highlight}}) {
    // Synthetic events go straight to the label's handler, so no real pointer or shown window is
    // involved.
    wxMouseEvent move(wxEVT_MOTION);
    l.label->GetEventHandler()->ProcessEvent(move);
    EXPECT_EQ(l.label->GetForegroundColour(), wxColour(255, 0, 0)) << l.label->GetLabel();
    wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
    l.label->GetEventHandler()->ProcessEvent(leave);
    EXPECT_EQ(l.label->GetForegroundColour(), l.leave) << l.label->GetLabel();
  }
}

TEST_F(MainWindow, ARealClickOnALinkOpensItsPage) {
  Start();
  ASSERT_TRUE(PumpUntil([&] { return form->Label11->IsShownOnScreen(); }));
  // A predicate that never holds turns PumpUntil into a fixed 200 ms pump.
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));  // let the window be mapped
  // Unlike the other link tests, this click goes through the display server, so the label has to
  // really be on screen under the pointer.
  wxUIActionSimulator mouse;
  const wxPoint at = form->Label11->GetScreenPosition() + wxPoint(5, 5);
  mouse.MouseMove(at);
  Flush();
  mouse.MouseClick();
  EXPECT_TRUE(PumpUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:8095/promo/"});
}

// Press at (10,10), move to (30,25): the window has to move by the difference, (20,15). A
// right-button release follows both the right and the middle press, and the drag still has to end.
TEST_F(MainWindow, DraggingTheLogoWithAnyButtonMovesTheWindow) {
  Start();
  for (const wxEventType down : {wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN, wxEVT_MIDDLE_DOWN}) {
    const wxPoint before = form->GetPosition();
    wxMouseEvent press(down);
    press.SetPosition({10, 10});
    form->Image2->GetEventHandler()->ProcessEvent(press);
    EXPECT_TRUE(form->DragActive);
    wxMouseEvent move(wxEVT_MOTION);
    move.SetPosition({30, 25});
    form->Image2->GetEventHandler()->ProcessEvent(move);
    EXPECT_EQ(form->GetPosition(), before + wxPoint(20, 15));
    wxMouseEvent release(down == wxEVT_LEFT_DOWN ? wxEVT_LEFT_UP : wxEVT_RIGHT_UP);
    release.SetPosition({30, 25});
    form->Image2->GetEventHandler()->ProcessEvent(release);
    EXPECT_FALSE(form->DragActive);
    // Moving without a button down moves nothing.
    wxMouseEvent idle(wxEVT_MOTION);
    idle.SetPosition({50, 50});
    form->Image2->GetEventHandler()->ProcessEvent(idle);
    EXPECT_EQ(form->GetPosition(), before + wxPoint(20, 15));
  }
  // Only the left button's release is a click, and a click opens the home page.
  EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:8095/"});
}

TEST_F(MainWindow, EnterInTheSignInPanelClicksTheSignInButtonOnce) {
  Start();
  int clicks = 0;
  // Skip lets the form's own button handler run after this counter.
  form->Button1->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
    ++clicks;
    event.Skip();
  });
  ASSERT_TRUE(PumpUntil([&] { return form->Edit1->IsShownOnScreen(); }));
  // xdotool gives the window X input focus so the simulated keys reach it; its output is ignored
  // and its errors are discarded.
  Shell("xdotool windowfocus --sync " + std::to_string(XWindowOf(form)) + " 2>/dev/null");
  form->Edit1->SetFocus();
  Flush();
  wxUIActionSimulator keys;
  keys.Text("a@b.c");
  keys.Char(WXK_RETURN);
  EXPECT_TRUE(PumpUntil([&] { return clicks == 1; }));
  EXPECT_EQ(form->Edit1->GetValue(), "a@b.c");
  // With the tick box focused, Enter must still press the sign-in button, and only once.
  form->CheckBox1->SetFocus();
  Flush();
  keys.Char(WXK_RETURN);
  EXPECT_TRUE(PumpUntil([&] { return clicks == 2; }));
  // On the surf panel Enter belongs to the page.
  ShowSurfPanel({800, 600});
  form->BrowserPanel->SetFocus();
  Flush();
  // The key goes straight to the form as a char hook while the browser panel has focus, and the
  // click count must stay at 2.
  wxKeyEvent enter(wxEVT_CHAR_HOOK);
  enter.m_keyCode = WXK_RETURN;
  form->GetEventHandler()->ProcessEvent(enter);
  Flush();
  EXPECT_EQ(clicks, 2);
}

}  // namespace
}  // namespace guitest
