// The end of a session: the exit through the close handler (signed out, signed in, held by the
// service, service gone), the change of user and the dropped session back to the sign-in panel,
// and replies that arrive after the session they belong to was reset.
#include <wx/settings.h>

#include "tests/session/SessionFixture.h"

namespace sessiontest {
namespace {

// Exit helpers: an exit asked for by the member, and the surf state the close handler leaves
// before its logout.
class Exit : public SessionTest {
 protected:
  void AskToExit() {
    // ExitMode 1 marks the close as asked for; without it the close handler refuses the close.
    form->State.ExitMode = 1;
    form->RequestClose();
  }
  /** What the close handler does before its logout: the surfing stops. */
  void ExpectSurfingStopped() {
    // The browser shows the blank page, the four surf buttons are disabled, and the counter reads
    // "0" in the system's grey text colour.
    EXPECT_TRUE(RecordingBrowserHost::Current()->ShowsBlankPage());
    for (wxButton* b : {form->BitBtn1, form->BitBtn2, form->BitBtn3, form->BitBtn4}) EXPECT_FALSE(b->IsEnabled());
    EXPECT_EQ(form->Label5->GetLabel(), "0");
    EXPECT_EQ(form->Label5->GetForegroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    // Timer4 is not checked, since a held logout runs on it.
    for (const wxTimer* t : {&form->Timer1, &form->Timer2, &form->Timer3, &form->Timer5}) EXPECT_FALSE(t->IsRunning());
  }
};

// A close without ExitMode leaves the window alive, the surf timer running and no logout sent.
TEST_F(Exit, ACloseIsRefusedUntilTheMemberAsksToExit) {
  Start();
  SignIn();
  form->RequestClose();
  // The wait gives a deferred destroy time to happen; formRef, a weak reference, would then be
  // null.
  quendrix::test::Pump(std::chrono::milliseconds(100));
  EXPECT_TRUE(formRef);
  EXPECT_TRUE(form->Timer1.IsRunning());
  EXPECT_EQ(Logouts(), 0u);
}

// Signed out, the exit ends the window without any request, not even the version check.
TEST_F(Exit, WhileSignedOutEndsAtOnceWithoutARequest) {
  Start();
  AskToExit();
  ASSERT_TRUE(PumpUntil([&] { return !formRef; }));
  EXPECT_TRUE(service->RequestLog().empty());
}

TEST_F(Exit, WhileSignedInSendsOneLogoutThenEnds) {
  Start();
  SignIn();
  Fault("path=/setautorize.php&delay-ms=300");  // keeps the logout under way for a moment
  // The exit must stop this change-of-user timer; ExpectSurfingStopped checks Timer5.
  form->Timer5.Start();                         // a change of user that the exit takes over
  AskToExit();
  // Right after the request the window still exists: it waits for the logout's answer.
  ASSERT_TRUE(formRef);  // the window waits for the answer
  ExpectSurfingStopped();
  // A second close while waiting neither ends the window early nor sends another logout; exactly
  // one is counted at the end.
  form->RequestClose();  // a second exit while the first waits changes nothing
  EXPECT_TRUE(formRef);
  ASSERT_TRUE(PumpUntil([&] { return !formRef; }));
  EXPECT_EQ(Logouts(), 1u);
}

// While the service holds the logout, each held answer arms Timer4; its first tick draws
// CloseDelay in 1..4, and the tick that reaches it clears CloseTicks, sets CloseConfirmed and asks
// to close again, which sends the next logout.
TEST_F(Exit, HeldByTheServiceRetriesEveryOneToFourTicksUntilReleased) {
  Start();
  SignIn();
  service->Control("POST", "/_control/logout-hold", "on=1");
  AskToExit();
  ASSERT_TRUE(PumpUntil([&] { return form->Timer4.IsRunning(); }));
  // The real timer is stopped so the test drives its ticks one by one.
  form->Timer4.Stop();
  EXPECT_TRUE(formRef);
  EXPECT_EQ(Logouts(), 1u);
  ExpectSurfingStopped();

  // Rounds 2 and 3 are the second and third logouts; the hold is lifted before round 3 so its
  // answer lets the window end.
  for (size_t round = 2; round <= 3; ++round) {
    if (round == 3) service->Control("POST", "/_control/logout-hold", "on=0");
    Tick(&TForm1::Timer4Timer);
    // CloseDelay is drawn by the round's first tick.
    const int delay = form->State.CloseDelay;
    EXPECT_GE(delay, 1);
    EXPECT_LE(delay, 4);
    // Trace for a delay of 3: the first tick, then two more, each preceded by a check that no new
    // logout went out; for a delay of 1 the loop does not run.
    for (int tick = 1; tick < delay; ++tick) {
      EXPECT_EQ(Logouts(), round - 1);
      Tick(&TForm1::Timer4Timer);
    }
    // The last tick asks to close again, and the close sends the next logout.
    EXPECT_EQ(form->State.CloseTicks, 0);
    EXPECT_EQ(form->State.CloseConfirmed, 1);
    // Wait for this round's logout and then either the end of the window (released) or Timer4
    // armed again (still held).
    ASSERT_TRUE(PumpUntil([&] { return Logouts() == round && (!formRef || form->Timer4.IsRunning()); }));
    if (formRef) form->Timer4.Stop();
  }
  // Released in round 3, the window ends after three logouts in all.
  ASSERT_TRUE(PumpUntil([&] { return !formRef; }));
  EXPECT_EQ(Logouts(), 3u);
}

// With the service stopped, the failed logout does not keep the window; it ends.
TEST_F(Exit, WithTheServiceGoneEndsAfterOneFailedRequest) {
  Start();
  SignIn();
  service->Stop();
  AskToExit();
  ASSERT_TRUE(PumpUntil([&] { return !formRef; }));
}

// ExitMode 2 ends the window without a logout even though the member is signed in.
TEST_F(Exit, ForAnUpdateEndsWithoutLogoutEvenWhenSignedIn) {
  Start();
  SignIn();
  form->State.ExitMode = 2;
  form->RequestClose();
  ASSERT_TRUE(PumpUntil([&] { return !formRef; }));
  EXPECT_EQ(Logouts(), 0u);
}

// ---- Change of user, dropped session, Default ----

class ChangeOfUser : public SessionTest {
 protected:
  // Calls the change-of-user button handler directly.
  void ChangeUser() {
    wxCommandEvent click(wxEVT_BUTTON, form->BitBtn3->GetId());
    form->BitBtn3Click(click);
  }
  /** The idle sign-in panel after Default, with what the reset keeps. */
  void ExpectSignInPanel(const char* email) {
    // The session's identity and the four parsed field sets are cleared and Countdown returns to
    // 10, but the sign-in e-mail is kept.
    EXPECT_EQ(form->State.LoggedIn, 0);
    EXPECT_EQ(form->State.UserId, "0");
    EXPECT_FALSE(form->State.SiteParams);
    EXPECT_FALSE(form->State.SiteFields);
    EXPECT_FALSE(form->State.LoginFields);
    EXPECT_FALSE(form->State.LoginParams);
    EXPECT_EQ(form->State.Countdown, 10);
    // The state keeps the e-mail in code-page form.
    EXPECT_EQ(form->State.LoginEmail, quendrix::Utf8ToCp1251(email));
    EXPECT_TRUE(form->CheckBox1->IsShown());
    EXPECT_FALSE(form->Panel3->IsShown());
    EXPECT_EQ(form->Edit1->GetValue(), U(email));
    EXPECT_TRUE(form->Edit1->IsEnabled());
    EXPECT_TRUE(form->Edit1->IsShown());
    EXPECT_TRUE(form->Label1->IsShown());
    EXPECT_TRUE(form->Image2->IsShown());
    EXPECT_FALSE(form->Image1->IsShown());
    EXPECT_TRUE(form->Button1->IsShown());
    EXPECT_TRUE(form->Button1->IsEnabled());
    EXPECT_EQ(form->Label8->GetLabel(), "");
    EXPECT_FALSE(form->Label2->IsShown());
    EXPECT_TRUE(form->Label6->IsShown());
    // Every control of the surf panel is hidden again.
    for (wxWindow* w : std::initializer_list<wxWindow*>{form->Label4, form->Label5, form->Label10, form->Label12,
                                                        form->Label13, form->BitBtn1, form->BitBtn2, form->BitBtn3,
                                                        form->BitBtn4})
      EXPECT_FALSE(w->IsShown());
    EXPECT_EQ(form->Label4->GetLabel(), "");
    EXPECT_EQ(form->GetTitle(), "Quendrix");
    EXPECT_FALSE(form->IsMaximized());
    // 250x309 is the client size of the sign-in panel.
    EXPECT_EQ(form->GetClientSize(), wxSize(250, 309));
    EXPECT_TRUE(RecordingBrowserHost::Current()->ShowsBlankPage());
    // Timer2 is left out: whether it runs depends on how the session ended, and the tests check it
    // separately.
    for (const wxTimer* t : {&form->Timer1, &form->Timer3, &form->Timer4, &form->Timer5, &form->Timer6})
      EXPECT_FALSE(t->IsRunning());
    EXPECT_FALSE(form->SettleTimer.IsRunning());
  }
};

// A change of user clears SessionDropped, starts Timer5 and stops Timer1 and Timer7; the surf
// panel stays shown but idle, and no logout goes out until Timer5 ticks.
TEST_F(ChangeOfUser, LogsOutAndReturnsToAnIdleSignInPanelWithTheOldEmail) {
  Start();
  SignIn("pro@quendrix.test");
  form->State.SessionDropped = 1;
  ChangeUser();
  EXPECT_EQ(form->State.SessionDropped, 0);
  EXPECT_TRUE(form->Timer5.IsRunning());
  EXPECT_FALSE(form->Timer1.IsRunning());
  EXPECT_FALSE(form->Timer7.IsRunning());
  EXPECT_TRUE(form->Panel3->IsShown());
  for (wxButton* b : {form->BitBtn1, form->BitBtn2, form->BitBtn3, form->BitBtn4}) EXPECT_FALSE(b->IsEnabled());
  EXPECT_EQ(form->Label5->GetLabel(), "0");
  EXPECT_TRUE(RecordingBrowserHost::Current()->ShowsBlankPage());
  EXPECT_EQ(Logouts(), 0u);

  // Held once: the next request comes 1 to 4 ticks later.
  service->Control("POST", "/_control/logout-hold", "on=1");
  // The real timer is stopped so the test drives its ticks.
  form->Timer5.Stop();
  Tick(&TForm1::Timer5Timer);
  // A held answer draws LogoutRetryTicks and restarts LogoutTicks from 0.
  ASSERT_TRUE(PumpUntil([&] { return Logouts() == 1 && form->State.LogoutRetryTicks > 0; }));
  const int wait = form->State.LogoutRetryTicks;
  // Above 0 by the wait condition, and at most 4.
  EXPECT_LE(wait, 4);
  EXPECT_EQ(form->State.LogoutTicks, 0);
  // The hold is lifted before the retry so the second logout is answered normally.
  service->Control("POST", "/_control/logout-hold", "on=0");
  // Trace for a wait of 3: ticks 1 and 2 send nothing, and the third sends the second logout.
  for (int tick = 1; tick < wait; ++tick) Tick(&TForm1::Timer5Timer);
  EXPECT_EQ(Logouts(), 1u);
  Tick(&TForm1::Timer5Timer);
  // A completed logout resets the window to the sign-in panel.
  ASSERT_TRUE(PumpUntil([&] { return form->CheckBox1->IsShown(); }));
  EXPECT_EQ(Logouts(), 2u);
  ExpectSignInPanel("pro@quendrix.test");
  EXPECT_FALSE(form->Timer2.IsRunning());  // no countdown after a change of user
  EXPECT_EQ(form->Button1->GetLabel(), U("Войти"));

  // Another member signs in from the same panel.
  SignIn("vip@quendrix.test");
}

// The service forgets the session; the next next-site exchange is refused, which starts Timer5
// with SessionDropped set. After its logout the panel resets and Timer2 counts down to an
// automatic sign-in, the second login POST.
TEST_F(ChangeOfUser, ADroppedSessionCountsDownAndSignsTheMemberInAgain) {
  Start();
  SignIn("pro@quendrix.test");
  // The service forgets the session; the next exchange is refused.
  service->Control("POST", "/_control/expire-sessions");
  form->Timer1.Stop();
  // With Countdown at 0 this tick sends the next-site request instead of counting down.
  form->State.Countdown = 0;
  Tick(&TForm1::Timer1Timer);
  ASSERT_TRUE(PumpUntil([&] { return form->Timer5.IsRunning(); }));
  EXPECT_EQ(form->State.SessionDropped, 1);
  form->Timer5.Stop();
  Tick(&TForm1::Timer5Timer);
  ASSERT_TRUE(PumpUntil([&] { return form->CheckBox1->IsShown(); }));
  ExpectSignInPanel("pro@quendrix.test");
  EXPECT_EQ(form->State.SessionDropped, 0);
  ASSERT_TRUE(form->Timer2.IsRunning());
  form->Timer2.Stop();
  // Fifteen ticks, as the remembered-member case shows, reach the tick that starts the attempt.
  for (int tick = 0; tick < 15; ++tick) Tick(&TForm1::Timer2Timer);
  ASSERT_TRUE(PumpUntil([&] { return form->State.LoggedIn == 1; }));
  EXPECT_TRUE(form->Timer1.IsRunning());
  EXPECT_EQ(LoginPosts(), 2u);
}

// The next-site reply is delayed 600 ms; the change of user and its logout happen while it is
// pending, and its late arrival must leave the reset state as it is.
TEST_F(ChangeOfUser, ANextSiteReplyThatArrivesAfterTheResetChangesNothing) {
  Start();
  SignIn("pro@quendrix.test");
  Fault("path=/e8g3xi3cnext_sitefbcx53n.php&delay-ms=600");
  form->Timer1.Stop();
  form->State.Countdown = 0;
  Tick(&TForm1::Timer1Timer);
  // Proves the next-site request is still pending when the change of user begins.
  ASSERT_TRUE(form->ExchangeRunning);
  ChangeUser();
  form->Timer5.Stop();
  Tick(&TForm1::Timer5Timer);  // its logout waits behind the next-site request
  // Both the reset panel and an idle HTTP client are needed before the checks.
  ASSERT_TRUE(PumpUntil([&] { return form->CheckBox1->IsShown() && !form->IdHTTP1->Busy(); }));
  // A little more time lets any late handler of the reply run before the checks.
  quendrix::test::Pump(std::chrono::milliseconds(200));
  ASSERT_EQ(Requests("/e8g3xi3cnext_sitefbcx53n.php").size(), 1u);
  // A non-zero status shows the service did answer the request.
  EXPECT_NE(Requests("/e8g3xi3cnext_sitefbcx53n.php")[0]["status"], 0);
  ExpectSignInPanel("pro@quendrix.test");
  EXPECT_TRUE(form->State.SiteReply.empty());
  EXPECT_TRUE(form->State.SiteDomain.empty());
  EXPECT_FALSE(form->ExchangeRunning);
}

// A logout answered with 503 still ends at the sign-in panel.
TEST_F(ChangeOfUser, ALogoutThatFailsCountsAsDone) {
  Start();
  SignIn("pro@quendrix.test");
  ChangeUser();
  form->Timer5.Stop();
  // The fault is set after the change of user, so only the logout gets the 503.
  Fault("path=/setautorize.php&status=503");
  Tick(&TForm1::Timer5Timer);
  ASSERT_TRUE(PumpUntil([&] { return form->CheckBox1->IsShown(); }));
  ExpectSignInPanel("pro@quendrix.test");
}

}  // namespace
}  // namespace sessiontest
