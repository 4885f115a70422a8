#pragma once
// The tray icon: the member's way back to a hidden main window and the way to end the client.
// Created by start-up after the main window; it lives until the end of the process and removes
// its icon when destroyed. GUI thread only. It does not own the main window.
#include <wx/menu.h>
#include <wx/taskbar.h>

class TForm1;

class TTrayForm : public wxTaskBarIcon {
 public:
  TTrayForm();
  ~TTrayForm() override;

  /** The main window, set by start-up once all windows exist; until then a click changes nothing. */
  TForm1* MainWindow = nullptr;

  // Menu items of TrayPopupMenu, in their order; the separators N4 (after N2) and N1 (before
  // ExitItem) need no identifier.
  enum : int {
    N2 = wxID_HIGHEST + 100,  ///< "Свернуть / Развернуть программу"
    PROVIP1,                  ///< "Получить PRO / VIP аккаунт"
    N3,                       ///< "Партнёрская программа"
    N5,                       ///< "Мои сайты"
    ExitItem,                 ///< "Закрыть программу-клиент"
  };

  /** The menu shown at a right click; the caller owns it. */
  wxMenu* CreatePopupMenu() override;

  /** Left button pressed on the icon: shows a parked or hidden main window, hides a shown one. */
  void TrayIconLeftDown(wxTaskBarIconEvent& event);
  void N2Click(wxCommandEvent& event);
  void PROVIP1Click(wxCommandEvent& event);
  void N3Click(wxCommandEvent& event);
  void N5Click(wxCommandEvent& event);
  /** Ends the client: the main window's close handler logs out and lets the process end. */
  void ExitItemClick(wxCommandEvent& event);
};

/** The tray of the running client; null before start-up creates it. */
extern TTrayForm* TrayForm;
