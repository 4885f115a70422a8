// The member's controls over the surf cycle: pause, resume, skip (Alt+F3), the site in the
// system browser, and the browser's status line.
#include "platform/OpenUrl.h"
#include "service/ProtocolError.h"
#include "shell/TForm1.h"

using namespace quendrix;

void TForm1::Label5Click() {
  Timer1.Stop();
  Label5->Hide();
  Label2->Show();
}

void TForm1::Label2Click() {
  Timer1.Start();
  Label5->Show();
  Label2->Hide();
}

void TForm1::WMHotKey() {
  if (Timer1.IsRunning() && State.LoggedIn == 1) State.Countdown = 3;
}

void TForm1::BitBtn1Click(wxCommandEvent&) {
  try {
    if (!State.SiteFields) return;
    // Only web addresses leave the client: a site cannot make us launch a file or a program.
    const std::string url = Cp1251ToUtf8(State.SiteFields->At(8));
    if (IsWebUrl(url) && OpenPage) OpenPage(url);
  } catch (const std::exception&) {
    // no field 8 yet: nothing to open
  }
}

void TForm1::BrowserStatusTextChange(const wxString& text) { Label3->SetLabelText(text); }

void TForm1::BrowserVisible(bool) {}
