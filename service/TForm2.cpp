// The complaint dialog and the main window's button that opens it.
#include "service/TForm2.h"

#include <wx/msgdlg.h>

#include "browser/WindowWatchdog.h"
#include "shell/TForm1.h"

using namespace quendrix;

// Set when start-up creates the dialog and cleared by its destructor only if it still points at
// that instance, so BitBtn2Click finds null once the dialog is gone.
TForm2* Form2 = nullptr;

namespace {

wxString Ui(const char* utf8) { return wxString::FromUTF8(utf8); }
// Texts from the service and from State are windows-1251, so they are converted to UTF-8 before
// reaching the toolkit.
wxString Ui(const Text& text) { return wxString::FromUTF8(Cp1251ToUtf8(text)); }

// The label is created empty and then given its text with SetLabelText, which shows an "&"
// literally instead of taking it as a mnemonic.
wxGenericStaticText* NewLabel(wxWindow* parent, const wxString& text, int x, int y) {
  auto* label = new wxGenericStaticText(parent, wxID_ANY, wxEmptyString, wxPoint(x, y));
  label->SetLabelText(text);
  return label;
}

}  // namespace

TForm2::TForm2(TForm1* owner)
    : wxDialog(owner, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      // Owned by the application window, so the watchdog leaves the client's own boxes alone.
      ShowMessage([](const wxString& text) { wxMessageBox(text, "Quendrix", wxOK, quendrix::ApplicationWindow()); }),
      main_(owner) {
  SetTitle(Ui("Quendrix - Жалоба на сайт"));
  SetBackgroundColour(*wxWHITE);
  const wxColour red(255, 0, 0);
  Label4 = NewLabel(this, Ui("Жалоба будет направлена от лица username"), 16, 16);
  Label4->SetFont(Label4->GetFont().Bold());
  Label4->SetForegroundColour(red);
  Label3 = NewLabel(this,
                    Ui("Вы можете пожаловаться на этот сайт,\nтолько если Вы полностью уверены в его неправомерных "
                       "действиях.  "),
                    16, 48);
  Label5 = NewLabel(this, Ui("За необьективные жалобы ваш аккаунт может быть заблокирован!"), 16, 96);
  Label5->SetForegroundColour(red);
  Label2 = NewLabel(this, "", 16, 125);
  // A toolkit radio group always has one button checked: a hidden first button holds the group's
  // choice until the member makes one, so none of the three shows checked at first.
  noReason_ = new wxRadioButton(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  noReason_->SetValue(true);
  noReason_->Hide();
  auto radio = [this](const char* text, int y) {
    auto* button = new wxRadioButton(this, wxID_ANY, wxEmptyString, wxPoint(16, y));
    button->SetLabelText(Ui(text));
    return button;
  };
  // From top to bottom (y 152, 176, 200) the buttons carry codes 2, 3 and 1, because Button2Click
  // maps codes by variable name, not by screen order.
  RadioButton2 = radio("Нарушает законы РФ", 152);
  RadioButton3 = radio("Содержит всплывающие окна,  тяжелые скрипты или препятствует работе", 176);
  RadioButton1 = radio("Содержит ВИРУСЫ", 200);
  Button2 = new wxButton(this, wxID_ANY, wxEmptyString, wxPoint(16, 240));
  Button2->SetLabelText(Ui("Отправить жалобу на БАН сайта"));
  Button1 = new wxButton(this, wxID_ANY, wxEmptyString, wxPoint(252, 240));
  Button1->SetLabelText(Ui("Добавить в личный Стоп лист"));
  Button2->Bind(wxEVT_BUTTON, &TForm2::Button2Click, this);
  Button1->Bind(wxEVT_BUTTON, &TForm2::Button1Click, this);
  Bind(wxEVT_CLOSE_WINDOW, &TForm2::FormClose, this);
  SetClientSize(441, 287);
  CentreOnScreen();
}

TForm2::~TForm2() {
  if (Form2 == this) Form2 = nullptr;
}

// The title and sender line are rebuilt from State on every opening, and the message line from the
// previous complaint is cleared. The main window stays disabled until FormClose enables it again.
void TForm2::Open() {
  const ClientState& state = main_->State;
  SetTitle(Ui("Quendrix - Жалоба на сайт ") + Ui(state.ComplaintDomain));
  Label2->SetLabelText("");
  Label4->SetLabelText(Ui("Жалоба будет направлена от лица ") + Ui(state.MemberName) + Ui(" на сайт ") +
                       Ui(state.ComplaintDomain));
  Show();
  main_->Disable();
}

// A fresh local list is built on each click because Post encodes the values in place. An empty
// domain returns before the button is disabled, so the button stays usable.
void TForm2::Button2Click(wxCommandEvent&) {
  FormFields ComplaintParams;
  // Reset on each click so the previous complaint's reason cannot carry over. If only the hidden
  // noReason_ is checked, the value stays 0 and the error path runs.
  ComplaintType = 0;
  const Text domain = main_->State.ComplaintDomain;
  if (domain.empty()) return;
  Button2->Disable();
  // Only one button in the group can be checked, so at most one of these assignments applies. For
  // example, RadioButton3 checked sends type_ban "3".
  if (RadioButton1->GetValue()) ComplaintType = 1;
  if (RadioButton2->GetValue()) ComplaintType = 2;
  if (RadioButton3->GetValue()) ComplaintType = 3;
  if (ComplaintType == 0) {
    const wxString text = Ui("Ошибка: Укажите причину жалобы");
    Label2->SetLabelText(text);
    if (ShowMessage) ShowMessage(text);
    Button2->Enable();
    return;
  }
  ComplaintParams.Add("add_banned", "submit");
  ComplaintParams.Add("domain", domain);
  ComplaintParams.Add("type_ban", std::to_string(ComplaintType));
  Send("/1z1aloba.php", ComplaintParams, Button2);
}

// Adding the domain to the stop list needs no reason, so only the domain is posted.
void TForm2::Button1Click(wxCommandEvent&) {
  FormFields ComplaintParams;
  const Text domain = main_->State.ComplaintDomain;
  if (domain.empty()) return;
  Button1->Disable();
  ComplaintParams.Add("add_stoplist", "submit");
  ComplaintParams.Add("domain", domain);
  Send("/v12blx.php", ComplaintParams, Button1);
}

void TForm2::Send(const char* path, FormFields& fields, wxButton* pressed) {
  // A reply that arrives after SessionSerial has changed is dropped whole, leaving the pressed
  // button disabled until FormClose enables it.
  const uint64_t session = main_->SessionSerial;
  // The client and this dialog both belong to the main window, so the reply never outlives them.
  main_->IdHTTP1->Post(path, fields, [this, pressed, session](ServiceResult result) {
    if (session != main_->SessionSerial) return;
    // The button comes back on either outcome. After a failure the dialog stays open for another
    // try, and Disconnect makes that request open a new connection.
    pressed->Enable();
    if (!result.Ok()) {
      main_->IdHTTP1->Disconnect();
      if (ShowMessage) ShowMessage(Ui("Ошибка: Не удалось соединиться с сервером"));
      return;
    }
    ComplaintReply = result.body;
    // The reply is shown without being checked. It stays in Label2 until the next Open clears it.
    Label2->SetLabelText(Ui(ComplaintReply));
    // After the reply's own turn of the loop, or the toolkit shows the dialog again.
    CallAfter([this] { Close(); });
  });
}

// The event is not passed on and the dialog is only hidden, so the same dialog is reused by the
// next Open. This runs both for the Close from Send and for the title-bar close box.
void TForm2::FormClose(wxCloseEvent&) {
  main_->Enable();
  Button1->Enable();
  Button2->Enable();
  Hide();
}

void TForm1::BitBtn2Click(wxCommandEvent&) {
  // The domain is copied now, so a page change while the dialog is open does not change which site
  // the complaint names.
  State.ComplaintDomain = State.SiteDomain;
  if (State.ComplaintDomain.empty() || !Form2) return;
  Form2->Open();
}
