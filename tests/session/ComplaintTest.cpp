// The complaint dialog: its layout and texts, the reason codes by radio button, the stop list,
// the messages, and the domain it was opened for.
#include <gtk/gtk.h>
#include <wx/radiobut.h>

#include "tests/session/SessionFixture.h"

namespace sessiontest {
namespace {

// Helpers that drive the complaint dialog as a member would: opening it through the surf panel's
// button handler, choosing a reason, and pressing a dialog button through the event system rather
// than by calling its handler.
class Complaint : public SessionTest {
 protected:
  /** Signed in, with a site of `domain` on screen, the dialog opened by the surf panel's button. */
  void OpenFor(const char* domain) {
    // The domain is set before the click because the button handler reads State.SiteDomain; an
    // empty domain here is what keeps the dialog hidden in the no-domain case.
    form->State.SiteDomain = domain;
    // The name is kept in code-page form, as the state holds text; the dialog's Label4 is later
    // expected to show it as the UTF-8 name.
    form->State.MemberName = quendrix::Utf8ToCp1251("Пётр");
    wxCommandEvent click(wxEVT_BUTTON, form->BitBtn2->GetId());
    // Calling the handler directly, not posting the event, opens the dialog before OpenFor
    // continues.
    form->BitBtn2Click(click);
    // As a member would, the test acts once the dialog is on screen.
    if (dialog->IsShown()) {
      // Waiting only when the dialog is shown avoids a timed-out wait when the handler refused to
      // open it.
      EXPECT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(dialog->GetHandle()); }));
    }
  }
  // The first test checks that choosing one radio button clears the others, so a reason is
  // exclusive.
  void Choose(wxRadioButton* button) { button->SetValue(true); }
  void Press(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    // With the button as event object, handlers bound to the button run and can tell which button
    // sent the event.
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
  }
};

// The freshly created dialog is hidden, keeps a 441x287 client area, and starts with a placeholder
// member name, an empty status line and no reason chosen.
TEST_F(Complaint, TheDialogHasItsLayoutTextsAndNoChosenReason) {
  Start();
  EXPECT_FALSE(dialog->IsShown());
  EXPECT_EQ(dialog->GetClientSize(), wxSize(441, 287));
  EXPECT_EQ(dialog->GetTitle(), U("Quendrix - Жалоба на сайт"));
  struct Place {
    wxWindow* control;
    wxPoint at;
    const char* text;
  };
  // Each row is a control, its expected top-left corner in the client area and its label; Label2
  // is the status line and starts empty.
  const Place places[] = {
      {dialog->Label4, {16, 16}, "Жалоба будет направлена от лица username"},
      {dialog->Label3, {16, 48},
       "Вы можете пожаловаться на этот сайт,\nтолько если Вы полностью уверены в его неправомерных действиях.  "},
      {dialog->Label5, {16, 96}, "За необьективные жалобы ваш аккаунт может быть заблокирован!"},
      {dialog->Label2, {16, 125}, ""},
      {dialog->RadioButton2, {16, 152}, "Нарушает законы РФ"},
      {dialog->RadioButton3, {16, 176}, "Содержит всплывающие окна,  тяжелые скрипты или препятствует работе"},
      {dialog->RadioButton1, {16, 200}, "Содержит ВИРУСЫ"},
      {dialog->Button2, {16, 240}, "Отправить жалобу на БАН сайта"},
      {dialog->Button1, {252, 240}, "Добавить в личный Стоп лист"},
  };
  for (const Place& p : places) {
    // The row's text is named in any failure from this iteration.
    SCOPED_TRACE(p.text);
    EXPECT_EQ(p.control->GetPosition(), p.at);
    EXPECT_EQ(p.control->GetLabel(), U(p.text));
  }
  EXPECT_EQ(dialog->Label4->GetForegroundColour(), wxColour(255, 0, 0));
  // A weight of bold or heavier passes.
  EXPECT_TRUE(dialog->Label4->GetFont().GetWeight() >= wxFONTWEIGHT_BOLD);
  EXPECT_EQ(dialog->Label5->GetForegroundColour(), wxColour(255, 0, 0));
  for (wxRadioButton* b : {dialog->RadioButton1, dialog->RadioButton2, dialog->RadioButton3}) EXPECT_FALSE(b->GetValue());
  // One choice at a time.
  Choose(dialog->RadioButton3);
  Choose(dialog->RadioButton1);
  EXPECT_TRUE(dialog->RadioButton1->GetValue());
  EXPECT_FALSE(dialog->RadioButton2->GetValue());
  EXPECT_FALSE(dialog->RadioButton3->GetValue());
}

// Signed in but with no site domain, the surf panel's button neither shows the dialog nor disables
// the main window.
TEST_F(Complaint, TheButtonDoesNothingWhileNoDomainIsKnown) {
  Start();
  SignIn();
  OpenFor("");
  EXPECT_FALSE(dialog->IsShown());
  EXPECT_TRUE(form->IsEnabled());
}

// Each round opens the dialog, sends one reason, and checks the reply's effects: dialog hidden,
// main window and Button2 enabled again, the code stored and the service's record.
TEST_F(Complaint, EachReasonIsStoredWithItsCodeAndEveryReplyClosesTheDialog) {
  Start();
  SignIn();
  struct Reason {
    wxRadioButton* button;
    int code;
    const char* domain;
  };
  // The rows are not in code order, so a code taken from the button's position would fail:
  // RadioButton2 gives 2, RadioButton1 gives 1, RadioButton3 gives 3.
  const Reason reasons[] = {{dialog->RadioButton2, 2, "laws.example"},
                            {dialog->RadioButton1, 1, "virus.example"},
                            {dialog->RadioButton3, 3, "popups.example"}};
  for (const Reason& r : reasons) {
    SCOPED_TRACE(r.code);
    OpenFor(r.domain);
    ASSERT_TRUE(dialog->IsShown());
    // While the dialog is open the main window is disabled.
    EXPECT_FALSE(form->IsEnabled());
    EXPECT_EQ(dialog->GetTitle(), U("Quendrix - Жалоба на сайт ") + r.domain);
    EXPECT_EQ(dialog->Label4->GetLabel(), U("Жалоба будет направлена от лица Пётр на сайт ") + r.domain);
    // The status line is cleared at each opening: after the first round it holds the success text,
    // yet the second opening must show it empty.
    EXPECT_EQ(dialog->Label2->GetLabel(), "");
    Choose(r.button);
    Press(dialog->Button2);
    // Button2 stays disabled from the press until the reply arrives.
    EXPECT_FALSE(dialog->Button2->IsEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !dialog->IsShown(); }));
    EXPECT_EQ(dialog->Label2->GetLabel(), U("Жалоба принята. Спасибо!"));
    EXPECT_TRUE(form->IsEnabled());
    EXPECT_TRUE(dialog->Button2->IsEnabled());
    EXPECT_EQ(dialog->ComplaintType, r.code);
    // For the first row the body is "add_banned=submit&domain=laws.example&type_ban=2".
    EXPECT_EQ(Requests("/1z1aloba.php").back()["body"],
              std::string("add_banned=submit&domain=") + r.domain + "&type_ban=" + std::to_string(r.code));
    // The service's list of complaints grows by one per round, so back() is this round's entry.
    const json stored = Control("complaints").back();
    EXPECT_EQ(stored["domain"], r.domain);
    EXPECT_EQ(stored["type"], r.code);
  }
  // Success is shown only on the status line, never in a message box.
  EXPECT_TRUE(messages.empty());
  // The choice stays for the next opening.
  OpenFor("again.example");
  EXPECT_TRUE(dialog->RadioButton3->GetValue());
}

// Pressing Button2 with no reason shows the same error on the status line and in exactly one
// message box, keeps the dialog open, and posts nothing.
TEST_F(Complaint, WithoutAReasonNothingIsSentAndTheMemberIsTold) {
  Start();
  SignIn();
  OpenFor("some.example");
  Press(dialog->Button2);
  const wxString text = U("Ошибка: Укажите причину жалобы");
  EXPECT_EQ(dialog->Label2->GetLabel(), text);
  EXPECT_EQ(messages, std::vector<wxString>{text});
  EXPECT_TRUE(dialog->IsShown());
  EXPECT_TRUE(dialog->Button2->IsEnabled());
  EXPECT_TRUE(Requests("/1z1aloba.php").empty());
}

TEST_F(Complaint, TheStopListGetsTheDomainOpenedEvenAfterTheCycleMovedOn) {
  Start();
  SignIn();
  OpenFor("first.example");
  form->State.SiteDomain = "second.example";  // the next site is on screen meanwhile
  Press(dialog->Button1);
  EXPECT_FALSE(dialog->Button1->IsEnabled());
  ASSERT_TRUE(PumpUntil([&] { return !dialog->IsShown(); }));
  EXPECT_TRUE(dialog->Button1->IsEnabled());
  EXPECT_TRUE(form->IsEnabled());
  EXPECT_EQ(Requests("/v12blx.php").back()["body"], "add_stoplist=submit&domain=first.example");
  const json stored = Control("stoplist");
  // Exactly one entry, the domain of the opening.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["domain"], "first.example");
  EXPECT_EQ(dialog->Label2->GetLabel(), U("Сайт добавлен в ваш личный стоп-лист"));
}

// With a 500 answer the connection error goes to a message box, the dialog stays with Button2
// usable, and the main window stays disabled until the dialog closes.
TEST_F(Complaint, AFailedRequestShowsTheConnectionErrorAndTheDialogStays) {
  Start();
  SignIn();
  Fault("status=500&path=/1z1aloba.php");
  OpenFor("some.example");
  Choose(dialog->RadioButton1);
  Press(dialog->Button2);
  // The reply is asynchronous; its message is the sign that it arrived.
  ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
  EXPECT_EQ(messages, std::vector<wxString>{U("Ошибка: Не удалось соединиться с сервером")});
  EXPECT_TRUE(dialog->IsShown());
  EXPECT_TRUE(dialog->Button2->IsEnabled());
  EXPECT_FALSE(form->IsEnabled());
  // Closed by the member: the main window is usable again.
  dialog->Close();
  EXPECT_FALSE(dialog->IsShown());
  EXPECT_TRUE(form->IsEnabled());
}

// After Default() resets the session while the dialog is open, neither button sends, shows a
// message or closes the dialog.
TEST_F(Complaint, AfterAResetWhileOpenBothButtonsDoNothing) {
  Start();
  SignIn();
  OpenFor("some.example");
  form->Default();
  Choose(dialog->RadioButton2);
  Press(dialog->Button2);
  Press(dialog->Button1);
  EXPECT_TRUE(dialog->IsShown());
  EXPECT_TRUE(messages.empty());
  // The chosen RadioButton2 is not recorded: ComplaintType keeps 0 when the send is refused.
  EXPECT_EQ(dialog->ComplaintType, 0);
  EXPECT_TRUE(Requests("/1z1aloba.php").empty());
  EXPECT_TRUE(Requests("/v12blx.php").empty());
}

}  // namespace
}  // namespace sessiontest
