// The main window's creation, its two panels, and its own window behaviour.
#include "shell/TForm1.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/fontenum.h>
#include <wx/settings.h>
#include <wx/taskbar.h>

#include <cstdlib>

#include "platform/Autostart.h"
#include "platform/MemoryTrim.h"
#include "platform/OpenUrl.h"
#include "service/Cp1251.h"
#include "settings/SettingsFile.h"
#include "shell/Artwork.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kParkedLeft = 4000;
constexpr int kParkedBeyond = 2000;
constexpr int kSignInWidth = 250, kSignInHeight = 309;
constexpr int kTopBarHeight = 88, kBottomBarHeight = 26;
const wxColour kSilver(192, 192, 192);
const wxColour kRed(255, 0, 0);
const wxColour kBarGrey(245, 245, 245);

// Tahoma where installed, else a sans font that has Cyrillic letters.
wxString FaceOr(const wxString& wanted) {
  for (const wxString& face : {wanted, wxString("Tahoma"), wxString("DejaVu Sans"), wxString("Liberation Sans")}) {
    if (wxFontEnumerator::IsValidFacename(face)) return face;
  }
  return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName();
}

// Sizes are given as character heights in pixels, as the window was drawn at 96 dpi.
wxFont PixelFont(double px, const wxString& face = "Tahoma", bool underlined = false) {
  wxFont font(wxFontInfo().FaceName(FaceOr(face)).Underlined(underlined));
  font.SetFractionalPointSize(px * 72.0 / 96.0);
  return font;
}

wxGenericStaticText* NewLabel(wxWindow* parent, const wxString& text, int x, int y, const wxFont& font,
                              const wxColour& colour = *wxBLACK) {
  auto* label = new wxGenericStaticText(parent, wxID_ANY, wxEmptyString, wxPoint(x, y));
  label->SetFont(font);
  label->SetForegroundColour(colour);
  label->SetLabelText(text);  // never mnemonics or markup
  return label;
}

void ConfigureTimer(wxTimer& timer, int milliseconds) {
  // wxTimer keeps the interval of its last Start; Start() with no argument then reuses it.
  timer.Start(milliseconds);
  timer.Stop();
}

// A panel with a line in the button-shadow colour on the given edges.
void DrawEdges(wxPanel* panel, bool top, bool bottom, bool box) {
  panel->Bind(wxEVT_PAINT, [panel, top, bottom, box](wxPaintEvent&) {
    wxPaintDC dc(panel);
    const wxSize size = panel->GetClientSize();
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    if (box) dc.DrawRectangle(0, 0, size.x, size.y);
    if (top) dc.DrawLine(0, 0, size.x, 0);
    if (bottom) dc.DrawLine(0, size.y - 1, size.x, size.y - 1);
  });
}

}  // namespace

TForm1::TForm1(const quendrix::ServiceConfig& config, std::filesystem::path workingDir)
    : wxFrame(nullptr, wxID_ANY, "Quendrix", wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE | wxFRAME_NO_TASKBAR),
      Config(config),
      WorkingDir(std::move(workingDir)),
      OpenPage([](const std::string& url) { return quendrix::OpenUrl(url); }) {
  SetIcons(quendrix::ApplicationIcons());
  SetFont(PixelFont(11, "MS Sans Serif"));
  ClientPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN);
  ClientPanel->SetBackgroundColour(*wxWHITE);
  BuildSignInPanel();
  BuildSurfPanel();
  BindEvents();
  FormCreate();
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
  WorkThread.reset();
  if (HotKey) HotKey->Unregister();
}

void TForm1::BuildSignInPanel() {
  wxWindow* p = ClientPanel;
  Image2 = new wxGenericStaticBitmap(p, wxID_ANY, quendrix::Artwork("logo"), wxPoint(0, 1), wxSize(240, 115));
  Image2->SetCursor(wxCursor(wxCURSOR_HAND));
  Label8 = NewLabel(p, "", 17, 118, PixelFont(11), kRed);
  Label1 = NewLabel(p, L"Ваш E-mail:", 17, 149, PixelFont(12));
  // Focus order: CheckBox1, Edit1, Button1 (the order of creation).
  CheckBox1 = new wxCheckBox(p, wxID_ANY, "", wxPoint(84, 259), wxSize(105, 17));
  CheckBox1->SetFont(PixelFont(11));
  CheckBox1->SetLabelText(L"Запомнить меня");
  CheckBox1->SetValue(true);
  Edit1 = new wxTextCtrl(p, wxID_ANY, "", wxPoint(84, 147), wxSize(145, 21));
  Edit1->SetFont(PixelFont(11));
  Label11 = NewLabel(p, L"Регистрация", 164, 173, PixelFont(11, "Tahoma", true),
                     wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
  Label14 = NewLabel(p, L"Обучение", 179, 189, PixelFont(11, "Tahoma", true),
                     wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
  Button1 = new wxButton(p, wxID_ANY, "", wxPoint(84, 218), wxSize(145, 30));
  Button1->SetFont(PixelFont(11));
  Button1->SetLabelText(L"Войти");
  Image1 = new wxGenericStaticBitmap(p, wxID_ANY, quendrix::Artwork("cancel"), wxPoint(60, 225), wxSize(16, 16));
  Image1->SetToolTip(L"Нажмите для отмены входа");
  Label9 = NewLabel(p, L"Лицензионное соглашение", 8, 289, PixelFont(11, "Tahoma", true), kSilver);
  Label7 = NewLabel(p, "ver. 1.6.0 beta ", 160, 289, PixelFont(11), kSilver);

  MakeLink(Label9, kSilver, [this] { Label9Click(); });
  MakeLink(Label11, wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), [this] { Label11Click(); });
  MakeLink(Label14, wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), [this] { Label14Click(); });
}

void TForm1::BuildSurfPanel() {
  // Created last, so it lies above the sign-in controls whenever it is shown.
  Panel3 = new wxPanel(ClientPanel, wxID_ANY, wxPoint(0, 0), wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN);
  Panel3->SetBackgroundColour(*wxWHITE);
  DrawEdges(Panel3, false, false, true);

  Panel1 = new wxPanel(Panel3, wxID_ANY);
  Panel1->SetBackgroundColour(kBarGrey);
  DrawEdges(Panel1, false, true, false);
  Label5 = NewLabel(Panel1, "", 16, 16, PixelFont(37), wxColour(0, 64, 0));
  Label6 = NewLabel(Panel1, L"Просмотр сайтов начнется через 10 секунд", 16, 27, PixelFont(19));
  Label2 = NewLabel(Panel1, L"Пауза", 13, 26, PixelFont(19), wxColour(255, 128, 0));
  Label2->SetToolTip(L"Снять с паузы");
  Label4 = NewLabel(Panel1, "", 88, 8, PixelFont(12));
  Label10 = NewLabel(Panel1, "", 88, 28, PixelFont(12));
  Label12 = NewLabel(Panel1, "", 448, 28, PixelFont(12));
  Label13 = NewLabel(Panel1, L"изменить", 360, 28, PixelFont(12, "Tahoma", true),
                     wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
  Label15 = NewLabel(Panel1, L"Получить PRO / VIP аккаунт", 452, 16, PixelFont(11, "MS Sans Serif", true),
                     wxSystemSettings::GetColour(wxSYS_COLOUR_MENUHILIGHT));
  Label16 = NewLabel(Panel1, L"Партнёрская программа", 664, 16, PixelFont(11));
  auto newButton = [this](const wxString& text, const char* picture, int x, int width) {
    auto* button = new wxButton(Panel1, wxID_ANY, wxControl::EscapeMnemonics(text), wxPoint(x, 52), wxSize(width, 25));
    button->SetFont(PixelFont(11));
    button->SetBitmap(quendrix::Artwork(picture));
    return button;
  };
  BitBtn2 = newButton(L"Пожаловаться / Блокировать", "complain", 88, 185);
  BitBtn1 = newButton(L"Открыть в браузере", "open", 288, 145);
  BitBtn4 = newButton(L"Как это работает?", "help", 448, 129);
  BitBtn3 = newButton(L"Сменить пользователя", "user", 592, 153);
  for (wxWindow* w : std::initializer_list<wxWindow*>{Label5, Label2, Label4, Label10, Label12, Label13, Label15,
                                                      Label16, BitBtn1, BitBtn2, BitBtn3, BitBtn4}) {
    w->Hide();
  }
  MakeLink(Label13, wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), [this] { Label13Click(); });
  MakeLink(Label15, wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), [this] { Label15Click(); });

  Panel2 = new wxPanel(Panel3, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN);
  Panel2->SetBackgroundColour(*wxWHITE);
  Panel4 = new wxPanel(Panel2, wxID_ANY);
  Panel4->SetBackgroundColour(kBarGrey);
  DrawEdges(Panel4, true, false, false);
  Label3 = NewLabel(Panel4, "", 7, 7, PixelFont(11));
  BrowserPanel = new wxPanel(Panel2, wxID_ANY);
  BrowserPanel->SetBackgroundColour(*wxWHITE);
  // After the browser area, so the advert panel stays above it.
  Panel5 = new wxPanel(Panel2, wxID_ANY, wxDefaultPosition, wxSize(468, 130));
  Panel5->SetBackgroundColour(*wxWHITE);
  Panel3->Hide();
}

void TForm1::MakeLink(wxGenericStaticText* label, const wxColour& leaveColour, std::function<void()> click) {
  label->Bind(wxEVT_LEFT_UP, [label, click](wxMouseEvent& event) {
    event.Skip();
    if (wxRect(label->GetClientSize()).Contains(event.GetPosition())) click();
  });
  label->Bind(wxEVT_MOTION, [label](wxMouseEvent& event) {
    event.Skip();
    label->SetForegroundColour(kRed);
    label->Refresh();
  });
  label->Bind(wxEVT_LEAVE_WINDOW, [label, leaveColour](wxMouseEvent& event) {
    event.Skip();
    label->SetForegroundColour(leaveColour);
    label->Refresh();
  });
}

void TForm1::BindEvents() {
  Bind(wxEVT_SIZE, &TForm1::FormResize, this);
  Bind(wxEVT_ACTIVATE, &TForm1::FormActivate, this);
  Bind(wxEVT_CLOSE_WINDOW, &TForm1::OnCloseWindow, this);
  Bind(wxEVT_ICONIZE, &TForm1::OnIconize, this);
  Bind(wxEVT_CHAR_HOOK, &TForm1::FormKeyDown, this);

  for (auto type : {wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN, wxEVT_MIDDLE_DOWN, wxEVT_AUX1_DOWN, wxEVT_AUX2_DOWN}) {
    Image2->Bind(type, &TForm1::Image2MouseDown, this);
  }
  for (auto type : {wxEVT_LEFT_UP, wxEVT_RIGHT_UP, wxEVT_MIDDLE_UP, wxEVT_AUX1_UP, wxEVT_AUX2_UP}) {
    Image2->Bind(type, &TForm1::Image2MouseUp, this);
  }
  Image2->Bind(wxEVT_MOTION, &TForm1::Image2MouseMove, this);
  Image1->Bind(wxEVT_LEFT_UP, &TForm1::Image1Click, this);
  Label2->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
    event.Skip();
    Label2Click();
  });
  Label5->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
    event.Skip();
    Label5Click();
  });

  Button1->Bind(wxEVT_BUTTON, &TForm1::Button1Click, this);
  BitBtn1->Bind(wxEVT_BUTTON, &TForm1::BitBtn1Click, this);
  BitBtn2->Bind(wxEVT_BUTTON, &TForm1::BitBtn2Click, this);
  BitBtn3->Bind(wxEVT_BUTTON, &TForm1::BitBtn3Click, this);
  BitBtn4->Bind(wxEVT_BUTTON, &TForm1::BitBtn4Click, this);

  Timer1.Bind(wxEVT_TIMER, &TForm1::Timer1Timer, this);
  Timer2.Bind(wxEVT_TIMER, &TForm1::Timer2Timer, this);
  Timer3.Bind(wxEVT_TIMER, &TForm1::Timer3Timer, this);
  Timer4.Bind(wxEVT_TIMER, &TForm1::Timer4Timer, this);
  Timer5.Bind(wxEVT_TIMER, &TForm1::Timer5Timer, this);
  Timer6.Bind(wxEVT_TIMER, &TForm1::Timer6Timer, this);
  Timer7.Bind(wxEVT_TIMER, &TForm1::Timer7Timer, this);
  Timer8.Bind(wxEVT_TIMER, &TForm1::Timer8Timer, this);
  SettleTimer.Bind(wxEVT_TIMER, &TForm1::SettleTimerTimer, this);
  for (wxTimer* timer : {&Timer1, &Timer2, &Timer3, &Timer4, &Timer5, &Timer6, &Timer7}) ConfigureTimer(*timer, 1000);
  Timer8.Start(7000);
}

void TForm1::FormCreate() {
  // An error here ends the creation's remaining steps; the window still exists.
  try {
    // 1. Parked off screen until the first activation places the window.
    FirstActivation = true;
    Move(kParkedLeft, GetPosition().y);
    // 2. The panels fill their parents (LayoutClientPanel, at every size change).
    // 3. The skip hotkey; a key that another program holds is simply not ours.
    HotKey = quendrix::Hotkey::Create();
    HotKey->Register("<Alt>F3", [this] { WMHotKey(); });
    // 4.-6.
    State.LoggedIn = 0;
    State.CountdownShown = 0;
    State.RetryWaitTicks = 0;
    // A test setting: fault runs shorten the read time-out to keep their length down.
    long readTimeoutMs = quendrix::ServiceClient::kDefaultReadTimeoutMs;
    if (const char* text = std::getenv("QUENDRIX_READ_TIMEOUT_MS")) {
      const long value = std::strtol(text, nullptr, 10);
      if (value > 0) readTimeoutMs = value;
    }
    IdHTTP1 = std::make_unique<quendrix::ServiceClient>(Config.serviceHost, readTimeoutMs);
    // 7. No taskbar button until the tray gives it back (wxFRAME_NO_TASKBAR at construction).
    // 9. Start with the desktop session, from wherever the executable now is.
    quendrix::WriteAutostartEntry(quendrix::AutostartProgram(), WorkingDir);
    // 10., 13. The first values of the client state.
    State.Create(Config);
    // 11.
    UseSignInBorder();
    // 12.
    Label3->SetLabelText("");
    Label5->SetLabelText("");
    Label8->SetLabelText("");
    // 14.
    ProfileBaseDirectory = WorkingDir / "defaults" / "profile";
    CreateBrowser();
    // 15.-17. A remembered member is signed in automatically.
    const quendrix::SettingsRead settings = quendrix::ReadSettingsFile(quendrix::SettingsPath(WorkingDir));
    State.ConfigLines = settings.lines;
    if (settings.remembered()) {
      Edit1->ChangeValue(wxString::FromUTF8(quendrix::Cp1251ToUtf8(settings.email())));
      CheckBox1->SetValue(true);
      Timer2.Start();
      Button1->MoveBeforeInTabOrder(CheckBox1);
    }
  } catch (...) {
  }
}

void TForm1::ApplicationEvents1Activate() {
  if (!FirstActivation) return;
  FirstActivation = false;
  // Without a notification area nothing could ever bring a parked window back: show it.
  const bool tray = wxTaskBarIcon::IsAvailable();
  if (Edit1->GetValue().length() < 2 || !tray) {
    CentreOnScreen();
    if (!tray) RestoreTaskbarButton();
    Show();
  } else {
    Move(kParkedLeft, GetPosition().y);
  }
  // The window may never be activated while parked; the watchdog must run all the same.
  wxActivateEvent activate(wxEVT_ACTIVATE, true, GetId());
  FormActivate(activate);
}

void TForm1::FormActivate(wxActivateEvent& event) {
  event.Skip();
  if (!event.GetActive()) return;
  if (!WorkThread) {
    try {
      WorkThread = std::make_unique<quendrix::TWorkThread>([] {});
    } catch (const std::system_error&) {
      // No thread now; the next activation tries again.
    }
  }
  quendrix::TrimWorkingSet();
}

void TForm1::FormResize(wxSizeEvent& event) {
  event.Skip();
  LayoutClientPanel();
  if (CheckBox1->IsShown()) {
    if (HasFlag(wxRESIZE_BORDER)) UseSignInBorder();
    return;
  }
  if (!HasFlag(wxRESIZE_BORDER)) UseSurfBorder();
  const wxSize client = GetClientSize();
  Panel5->Move(client.x - 490, client.y - 266);
}

void TForm1::LayoutClientPanel() {
  const wxSize client = GetClientSize();
  ClientPanel->SetSize(client);
  Panel3->SetSize(client);
  const int inner = client.x - 2;
  Panel1->SetSize(1, 1, inner, kTopBarHeight);
  const int restHeight = std::max(0, client.y - 2 - kTopBarHeight);
  Panel2->SetSize(1, 1 + kTopBarHeight, inner, restHeight);
  Panel4->SetSize(0, restHeight - kBottomBarHeight, inner, kBottomBarHeight);
  BrowserPanel->SetSize(0, 0, inner, std::max(0, restHeight - kBottomBarHeight));
}

void TForm1::UseSignInBorder() {
  SetWindowStyleFlag(GetWindowStyleFlag() & ~wxRESIZE_BORDER);
  SetSizeHints(wxDefaultSize, wxDefaultSize);
  SetClientSize(kSignInWidth, kSignInHeight);
  // The border cannot resize it: the smallest and largest size are this one.
  SetSizeHints(GetSize(), GetSize());
}

void TForm1::UseSurfBorder() {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxRESIZE_BORDER);
  SetSizeHints(wxDefaultSize, wxDefaultSize);
}

void TForm1::WMSysCommand(SysCommand command) {
  if (wxTaskBarIcon::IsAvailable()) {
    Hide();
    if (IsIconized()) Iconize(false);  // shown again later, it comes back as a normal window
    return;
  }
  // No notification area: a hidden window could never be found again, so it goes to the taskbar.
  RestoreTaskbarButton();
  if (command == SysCommand::Close) Iconize(true);
}

void TForm1::OnCloseWindow(wxCloseEvent& event) {
  if (closeByClient_ || !event.CanVeto()) {
    FormClose(event);
    return;
  }
  event.Veto();
  WMSysCommand(SysCommand::Close);
}

void TForm1::OnIconize(wxIconizeEvent& event) {
  event.Skip();
  if (event.IsIconized()) WMSysCommand(SysCommand::Minimize);
}

void TForm1::RequestClose() {
  closeByClient_ = true;
  Close();
  closeByClient_ = false;
}

void TForm1::FormKeyDown(wxKeyEvent& event) {
  // Only the sign-in panel takes these keys; on the surf panel they belong to the site.
  if (!CheckBox1->IsShown()) {
    event.Skip();
    return;
  }
  const int key = event.GetKeyCode();
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    FormKeyPress(event);
    return;
  }
  if (key == WXK_ALT) {
    Refresh();
    Button1->Refresh();
    Button1->Show();
    Button1->Enable();
  }
  event.Skip();
}

void TForm1::FormKeyPress(wxKeyEvent&) {
  // Through the button's own event, exactly as a click of it.
  wxCommandEvent click(wxEVT_BUTTON, Button1->GetId());
  click.SetEventObject(Button1);
  Button1->Command(click);
}

void TForm1::Image2MouseDown(wxMouseEvent& event) {
  event.Skip();
  DragActive = true;
  DragX = event.GetX();
  DragY = event.GetY();
}

void TForm1::Image2MouseMove(wxMouseEvent& event) {
  event.Skip();
  if (!DragActive) return;
  const wxPoint at = GetPosition();
  Move(at.x + event.GetX() - DragX, at.y + event.GetY() - DragY);
}

void TForm1::Image2MouseUp(wxMouseEvent& event) {
  event.Skip();
  DragActive = false;
  // A press and release of the left button on the logo is a click as well.
  if (event.GetEventType() == wxEVT_LEFT_UP && wxRect(Image2->GetClientSize()).Contains(event.GetPosition())) {
    Image2Click();
  }
}

bool TForm1::Parked() const { return GetPosition().x > kParkedBeyond; }

void TForm1::CentreOnScreen() {
  int display = wxDisplay::GetFromWindow(this);
  if (display == wxNOT_FOUND) display = 0;
  const wxRect area = wxDisplay(static_cast<unsigned>(display)).GetGeometry();
  const wxSize size = GetSize();
  Move(area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2);
}

void TForm1::RestoreTaskbarButton() { SetWindowStyleFlag(GetWindowStyleFlag() & ~wxFRAME_NO_TASKBAR); }

void TForm1::BringToTop() {
  Raise();
  // Briefly above every window, so it comes out from under whatever was on top.
  SetWindowStyleFlag(GetWindowStyleFlag() | wxSTAY_ON_TOP);
  CallAfter([this] { SetWindowStyleFlag(GetWindowStyleFlag() & ~wxSTAY_ON_TOP); });
}

void TForm1::OpenServicePage(const std::string& path) {
  if (OpenPage) OpenPage("http://" + quendrix::Cp1251ToUtf8(State.ServiceHost) + path);
}

void TForm1::Image2Click() { OpenServicePage("/"); }
void TForm1::Label9Click() { OpenServicePage("/download.html"); }
void TForm1::Label11Click() { OpenServicePage("/promo/"); }
void TForm1::Label13Click() { OpenServicePage("/accounts/"); }
void TForm1::Label14Click() { OpenServicePage("/obuchenie_quendrix.html"); }
void TForm1::Label15Click() { OpenServicePage("/accounts/"); }
void TForm1::Label16Click() { OpenServicePage("/referrals/"); }
void TForm1::BitBtn4Click(wxCommandEvent&) { OpenServicePage("/kak_yeto_rabotaet.html"); }
