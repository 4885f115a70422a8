// The end of a session: the logout request, the exit through the close handler with its delayed
// retries, the change of user with the logout retry timer, and Default, the return to the
// sign-in panel.
//
// Requests never block: the close handler refuses the close while its logout is under way and
// closes for real when the answer allows it. Each reset changes SessionSerial, so replies that
// belong to the session before it are dropped.
#include <wx/settings.h>

#include <random>

#include "service/Replies.h"
#include "shell/TForm1.h"

using namespace quendrix;

namespace {

constexpr const char* kLogoutPath = "/setautorize.php?action=logout";

wxString Ui(const char* utf8) { return wxString::FromUTF8(utf8); }

int RandomBetween(int low, int high) {
  static std::mt19937 generator(std::random_device{}());
  return std::uniform_int_distribution<int>(low, high)(generator);
}

}  // namespace

void TForm1::SendLogout(std::function<void(bool)> done) {
  IdHTTP1->Get(kLogoutPath, [this, done = std::move(done)](ServiceResult result) {
    if (!result.Ok()) {
      // A logout that cannot be made counts as made.
      IdHTTP1->Disconnect();
      done(true);
      return;
    }
    done(LogoutAccepted(ClassifyLogout(result.body)));
  });
}

void TForm1::SendLogoutOnClose(std::function<void(bool)> done) {
  SendLogout([this, done = std::move(done)](bool closed) {
    if (!closed) Timer4.Start();
    done(closed);
  });
}

void TForm1::StopSurfing() {
  ShowBlankPage();
  for (wxButton* b : {BitBtn1, BitBtn2, BitBtn3, BitBtn4}) b->Disable();
  Label5->SetLabelText("0");
  Label5->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  for (wxTimer* t : {&Timer1, &Timer2, &Timer3, &Timer4}) t->Stop();
  // A next-site reply or a settle wait of the session that ends must not show another site.
  SettleTimer.Stop();
  ExchangeRunning = false;
  Settling = false;
  ++SessionSerial;
}

void TForm1::CloseNow() {
  ++SessionSerial;
  if (HotKey) HotKey->Unregister();
  Destroy();
}

void TForm1::FormClose(wxCloseEvent& event) {
  if (!event.CanVeto()) {
    CloseNow();
    return;
  }
  if (State.ExitMode == 0) {
    event.Veto();
    return;
  }
  if (State.ExitMode == 2 || State.LoggedIn != 1) {
    CloseNow();
    return;
  }
  // An exit while signed in: the window stays until the logout has answered.
  event.Veto();
  if (CloseLogoutPending) return;
  if (!State.CloseConfirmed) StopSurfing();
  Timer5.Stop();
  ++SessionSerial;  // a logout of Timer5 still under way hands over to this one
  CloseLogoutPending = true;
  SendLogoutOnClose([this](bool closed) {
    CloseLogoutPending = false;
    if (closed) CloseNow();
  });
}

void TForm1::Timer4Timer(wxTimerEvent&) {
  try {
    if (State.CloseTicks == 0) State.CloseDelay = RandomBetween(1, 4);
    ++State.CloseTicks;
    if (State.CloseTicks >= State.CloseDelay) {
      State.CloseTicks = 0;
      Timer4.Stop();
      State.CloseConfirmed = 1;
      RequestClose();
    }
  } catch (...) {
  }
}

void TForm1::BitBtn3Click(wxCommandEvent&) {
  try {
    State.SessionDropped = 0;
    State.LogoutTicks = 0;
    StopSurfing();
    Timer5.Start();
    Timer7.Stop();
  } catch (...) {
  }
}

void TForm1::Timer5Timer(wxTimerEvent&) {
  try {
    ++State.LogoutTicks;
    // One logout at a time: ticks during the request only count.
    if (State.LogoutTicks >= State.LogoutRetryTicks && State.LoggedIn == 1 && !LogoutPending) {
      LogoutPending = true;
      const uint64_t session = SessionSerial;
      SendLogout([this, session](bool closed) {
        LogoutPending = false;
        if (session != SessionSerial) return;
        if (closed) {
          Default();
        } else {
          State.LogoutRetryTicks = RandomBetween(1, 4);
          State.LogoutTicks = 0;
        }
      });
    }
  } catch (...) {
  }
}

void TForm1::Default() {
  // 1.-2.
  State.LoggedIn = 0;
  Timer5.Stop();
  ++SessionSerial;
  SettleTimer.Stop();
  ExchangeRunning = false;
  Settling = false;
  try {
    // 3.
    ShowBlankPage();
    // 4.-9., 13. (state): lists released, counters zeroed, Countdown back to StartDelay.
    const bool dropped = State.ResetSession();
    Label8->SetLabelText("");
    Button1->SetLabelText(Ui("Войти"));
    Button1->Enable();
    // 7.
    Label2->Hide();
    Image2->Show();
    Image1->Hide();
    // 10.
    Label4->SetLabelText("");
    Label4->Hide();
    for (wxWindow* w : std::initializer_list<wxWindow*>{Label5, Label10, Label12, Label13, BitBtn1, BitBtn2, BitBtn3,
                                                        BitBtn4})
      w->Hide();
    Label6->Show();
    // 11. The e-mail box and the check box keep what they hold.
    for (wxWindow* w : std::initializer_list<wxWindow*>{Label1, Button1, CheckBox1, Edit1}) w->Show();
    Edit1->Enable();
    // 12.
    if (IsMaximized()) Maximize(false);
    SetTitle("Quendrix");
    UseSignInBorder();
    Panel3->Hide();
    // 13.-14.
    Timer1.Stop();
    if (dropped) Timer2.Start();
  } catch (...) {
  }
}
