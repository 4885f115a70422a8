// Handlers of the main window whose work belongs to the sign-in, the surf cycle, the surf controls,
// the logout and the advert view. They are bound from the start so that every control and timer
// is live; each moves to its subsystem's folder (service/, surf/, browser/) as that work is written.
#include "shell/TForm1.h"

void TForm1::Button1Click(wxCommandEvent&) { LogIn(); }
void TForm1::LogIn() {}
void TForm1::Default() {}
void TForm1::Image1Click(wxMouseEvent& event) { event.Skip(); }
void TForm1::Timer1Timer(wxTimerEvent&) {}
void TForm1::Timer2Timer(wxTimerEvent&) {}
void TForm1::Timer3Timer(wxTimerEvent&) {}
void TForm1::Timer4Timer(wxTimerEvent&) {}
void TForm1::Timer5Timer(wxTimerEvent&) {}
void TForm1::Timer6Timer(wxTimerEvent&) {}
void TForm1::Timer7Timer(wxTimerEvent&) {}
void TForm1::Timer8Timer(wxTimerEvent&) {}
void TForm1::Label2Click() {}
void TForm1::Label5Click() {}
void TForm1::BitBtn1Click(wxCommandEvent&) {}
void TForm1::BitBtn2Click(wxCommandEvent&) {}
void TForm1::BitBtn3Click(wxCommandEvent&) {}
void TForm1::WMHotKey() {}

void TForm1::FormClose(wxCloseEvent& event) {
  // Until the member asked to exit (or an update needs it), a close is refused.
  if (State.ExitMode == 0 && event.CanVeto()) {
    event.Veto();
    return;
  }
  if (HotKey) HotKey->Unregister();
  Destroy();
}
