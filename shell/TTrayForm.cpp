/*
 * Puts the application icon in the tray and routes its left click and menu commands to the main
 * window held in MainWindow. Every handler returns at once while MainWindow is null, so clicks
 * that come before start-up links the windows are dropped. The popup menu is built anew at each
 * right click from the same identifiers the constructor binds. The exit item sets the main
 * window's ExitMode to 1 before asking it to close.
 */
#include "shell/TTrayForm.h"

#include "shell/Artwork.h"
#include "shell/TForm1.h"

TTrayForm* TrayForm = nullptr;

TTrayForm::TTrayForm() {
  // The tip is the application title; the icon is the application's own.
  SetIcon(wxBitmapBundle::FromIconBundle(quendrix::ApplicationIcons()), "Quendrix");
  Bind(wxEVT_TASKBAR_LEFT_DOWN, &TTrayForm::TrayIconLeftDown, this);
  Bind(wxEVT_MENU, &TTrayForm::N2Click, this, N2);
  Bind(wxEVT_MENU, &TTrayForm::PROVIP1Click, this, PROVIP1);
  Bind(wxEVT_MENU, &TTrayForm::N3Click, this, N3);
  Bind(wxEVT_MENU, &TTrayForm::N5Click, this, N5);
  Bind(wxEVT_MENU, &TTrayForm::ExitItemClick, this, ExitItem);
}

TTrayForm::~TTrayForm() {
  // The global is cleared only if it still points here, so a tray that has since replaced it is
  // left alone.
  if (TrayForm == this) TrayForm = nullptr;
  RemoveIcon();
}

wxMenu* TTrayForm::CreatePopupMenu() {
  auto* menu = new wxMenu;
  auto add = [menu](int id, const char* caption) {
    // No caption holds a '&', so none is read as a mnemonic.
    menu->Append(id, wxString::FromUTF8(caption));
  };
  add(N2, "Свернуть / Развернуть программу");
  menu->AppendSeparator();
  add(PROVIP1, "Получить PRO / VIP аккаунт");
  add(N3, "Партнёрская программа");
  add(N5, "Мои сайты");
  menu->AppendSeparator();
  add(ExitItem, "Закрыть программу-клиент");
  return menu;
}

void TTrayForm::TrayIconLeftDown(wxTaskBarIconEvent& event) {
  // Skip leaves the event open to further handling as well as this one.
  event.Skip();
  if (!MainWindow) return;
  // Unlike the menu's toggle, the taskbar button is restored before every branch, including the
  // one that hides the window.
  MainWindow->RestoreTaskbarButton();
  // Parked counts whether or not the window is mapped: a parked window is never mapped here.
  if (MainWindow->Parked()) {
    MainWindow->CentreOnScreen();
    MainWindow->Show();
    MainWindow->Raise();
  } else if (MainWindow->IsShown()) {
    MainWindow->Hide();
  } else {
    MainWindow->Show();
    MainWindow->BringToTop();
  }
}

void TTrayForm::N2Click(wxCommandEvent&) {
  if (!MainWindow) return;
  // Here the taskbar button is restored only for a parked window.
  if (MainWindow->Parked()) {
    MainWindow->CentreOnScreen();
    MainWindow->RestoreTaskbarButton();
    MainWindow->Show();
    MainWindow->Raise();
  } else if (MainWindow->IsShown()) {
    MainWindow->Hide();
  } else {
    MainWindow->Show();
    MainWindow->Raise();
  }
}

void TTrayForm::PROVIP1Click(wxCommandEvent&) {
  if (MainWindow) MainWindow->Label15Click();
}

void TTrayForm::N3Click(wxCommandEvent&) {
  if (MainWindow) MainWindow->Label16Click();
}

void TTrayForm::N5Click(wxCommandEvent&) {
  if (MainWindow) MainWindow->OpenServicePage("/websites/");
}

void TTrayForm::ExitItemClick(wxCommandEvent&) {
  if (!MainWindow) return;
  // Set before RequestClose so that the close it starts already finds ExitMode at 1.
  MainWindow->State.ExitMode = 1;
  MainWindow->RequestClose();
}
