#pragma once
// The main window: the small sign-in panel and the large surf panel, with every handler of the
// client. It owns the client state, the HTTP client, the hotkey, the watchdog thread and all
// controls and timers. Everything here runs on the GUI thread.
//
// Its creation handler and window behaviour live in shell/; the handlers of the sign-in, the
// surf cycle, the logout and the browser are defined in the folders of those subsystems.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/generic/statbmpg.h>
#include <wx/generic/stattextg.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "browser/AdvertView.h"
#include "browser/BrowserHost.h"
#include "browser/WorkThread.h"
#include "platform/Hotkey.h"
#include "service/ServiceClient.h"
#include "service/ServiceConfig.h"
#include "shell/ClientState.h"

class TForm1 : public wxFrame {
 public:
  /**
   * Builds both panels and runs FormCreate. The window starts hidden, parked off screen; the
   * first activation (ApplicationEvents1Activate) decides where it stands. Files are looked for
   * under `workingDir` (res/config.ini, defaults/profile).
   */
  TForm1(const quendrix::ServiceConfig& config, std::filesystem::path workingDir);
  ~TForm1() override;

  // ---- Client state and owned services ----
  quendrix::ClientState State;       ///< the whole working state of the client
  quendrix::ServiceConfig Config;    ///< service host and signature salts
  std::filesystem::path WorkingDir;  ///< where res/ and defaults/ are found
  std::filesystem::path ProfileBaseDirectory;        ///< the browser profile folder: WorkingDir/defaults/profile
  std::unique_ptr<quendrix::ServiceClient> IdHTTP1;  ///< every exchange with the service
  std::unique_ptr<quendrix::Hotkey> HotKey;          ///< the system-wide Alt+F3 (skip)
  std::unique_ptr<quendrix::TWorkThread> WorkThread;  ///< the watchdog; started at the first activation
  bool FirstActivation = false;                      ///< the first activation is still to come
  bool DragActive = false;                           ///< a mouse button is down on the logo
  int DragX = 0, DragY = 0;                          ///< where it went down, in the logo's coordinates
  std::unique_ptr<quendrix::BrowserHost> Browser;    ///< the embedded browser of the surf panel
  std::unique_ptr<quendrix::AdvertView> Advert;      ///< the advert view in Panel5 (WebBrowser1)
  std::string UserAgentLocale;                       ///< the member's locale tag, set at each sign-in
  std::string AcceptLanguages;                       ///< accepted languages from the keyboard layouts
  bool ExchangeRunning = false;  ///< a next-site exchange waits for its reply or its page to settle
  bool Settling = false;         ///< the page of the exchange is settling (SettleTimer runs)
  /** Changes whenever a session's state is reset, so a late reply of the old session is dropped. */
  uint64_t SessionSerial = 0;
  /** Whether the computer is online (IsOnline); tests put a switch here. */
  std::function<bool()> Online;
  /** Opens a page in the member's browser; tests put a recorder here. */
  std::function<bool(const std::string&)> OpenPage;
  bool LogoutPending = false;       ///< a logout of Timer5 waits for its answer
  bool CloseLogoutPending = false;  ///< the logout of an exit waits for its answer

  // ---- Controls and timers ----
  wxPanel* ClientPanel;           ///< white background filling the client area; parent of both panels
  // Sign-in panel
  wxGenericStaticBitmap* Image2;  ///< the logo: click opens the home page, dragging moves the window
  wxGenericStaticText* Label8;    ///< red message line of the sign-in
  wxGenericStaticText* Label1;    ///< "Ваш E-mail:"
  wxTextCtrl* Edit1;              ///< the e-mail
  wxGenericStaticText* Label11;   ///< link "Регистрация"
  wxGenericStaticText* Label14;   ///< link "Обучение"
  wxButton* Button1;              ///< "Войти"; its caption also shows sign-in progress and countdowns
  wxGenericStaticBitmap* Image1;  ///< the cancel icon: stops the sign-in and its retries
  wxCheckBox* CheckBox1;          ///< "Запомнить меня"; shown exactly while the sign-in panel is
  wxGenericStaticText* Label9;    ///< link "Лицензионное соглашение"
  wxGenericStaticText* Label7;    ///< the version line, never changed
  // Surf panel
  wxPanel* Panel3;                ///< the whole surf panel, over the sign-in controls; 1 px border
  wxPanel* Panel1;                ///< top bar
  wxGenericStaticText* Label5;    ///< the big countdown figure; click pauses
  wxGenericStaticText* Label6;    ///< status line: start countdown and waiting texts
  wxGenericStaticText* Label2;    ///< "Пауза"; click resumes
  wxGenericStaticText* Label4;    ///< welcome and account-type line
  wxGenericStaticText* Label10;   ///< credit-ratio line
  wxGenericStaticText* Label12;   ///< visits and credits line
  wxGenericStaticText* Label13;   ///< link "изменить" (account page)
  wxGenericStaticText* Label15;   ///< link "Получить PRO / VIP аккаунт"
  wxGenericStaticText* Label16;   ///< "Партнёрская программа"; never shown, its click serves the tray
  wxButton* BitBtn2;              ///< "Пожаловаться / Блокировать": the complaint dialog
  wxButton* BitBtn1;              ///< "Открыть в браузере": the site on screen in the member's browser
  wxButton* BitBtn4;              ///< "Как это работает?": the help page
  wxButton* BitBtn3;              ///< "Сменить пользователя": logout and back to the sign-in panel
  wxPanel* Panel2;                ///< white area below the top bar
  wxPanel* Panel4;                ///< bottom bar
  wxGenericStaticText* Label3;    ///< the browser's status text
  wxPanel* Panel5;                ///< the advert panel, kept at the lower right
  wxPanel* BrowserPanel;          ///< where the embedded browser is hosted
  wxTimer Timer1;                 ///< surf cycle, 1 s
  wxTimer Timer2;                 ///< automatic sign-in countdown, 1 s
  wxTimer Timer3;                 ///< random re-login, 1 s
  wxTimer Timer4;                 ///< delayed close, 1 s
  wxTimer Timer5;                 ///< logout retry, 1 s
  wxTimer Timer6;                 ///< three-minute retry, 1 s
  wxTimer Timer7;                 ///< advert timer, 1 s
  wxTimer Timer8;                 ///< focus guard, 7 s, runs for the window's life
  wxTimer SettleTimer;            ///< checks every 500 ms whether the page on screen has settled

  // ---- Creation, activation, window behaviour ----
  void FormCreate();
  /** The first activation of the application: centres the window or keeps it parked. */
  void ApplicationEvents1Activate();
  void FormActivate(wxActivateEvent& event);
  void FormResize(wxSizeEvent& event);
  enum class SysCommand { Minimize, Close };
  /** Minimise and close from the title bar, window menu or Alt+F4: the window only hides. */
  void WMSysCommand(SysCommand command);
  void FormKeyDown(wxKeyEvent& event);
  void FormKeyPress(wxKeyEvent& event);
  void Image2MouseDown(wxMouseEvent& event);
  void Image2MouseMove(wxMouseEvent& event);
  void Image2MouseUp(wxMouseEvent& event);

  /** Whether the window is parked off screen (left edge beyond 2000), shown or not. */
  bool Parked() const;
  /** Centres the window on the screen. */
  void CentreOnScreen();
  /** Gives the client its taskbar button back (the creation took it away). */
  void RestoreTaskbarButton();
  /** Brings the shown window to the front, briefly above every other window. */
  void BringToTop();
  /**
   * The client's own close request (tray exit, delayed close, update): runs FormClose, which
   * decides. A close from the window manager only hides the window.
   */
  void RequestClose();
  /** The client area of the sign-in panel (250 x 309, fixed border) or the surf panel (resizable). */
  void UseSignInBorder();
  void UseSurfBorder();

  // ---- Page links ----
  void Image2Click();
  void Label9Click();
  void Label11Click();
  void Label13Click();
  void Label14Click();
  void Label15Click();
  void Label16Click();
  void BitBtn4Click(wxCommandEvent& event);
  /** Opens "http://" + ServiceHost + path in the member's browser; errors are ignored. */
  void OpenServicePage(const std::string& path);

  // ---- Sign-in, surf cycle, logout, controls ----
  void Button1Click(wxCommandEvent& event);
  /** One sign-in attempt with LoginEmail; the requests' replies continue it later. */
  void LogIn();
  void LogInVersionChecked(quendrix::ServiceResult result);
  void LogInReplied(quendrix::ServiceResult result);
  void SignedIn(const quendrix::Text& userId, const quendrix::Text& userAgent);
  /** Starts res/ + the updater with "-start" in res/; false when it cannot be started. */
  bool StartUpdater();
  void HandOverToUpdater();
  /** The logout request; done(true) when the session may be taken as closed (also on failure). */
  void SendLogout(std::function<void(bool)> done);
  /** The same for an exit; starts Timer4 before done(false). */
  void SendLogoutOnClose(std::function<void(bool)> done);
  /** Blank page, surf buttons off, the countdown grey at 0, Timer1 to Timer4 and the exchange stopped. */
  void StopSurfing();
  /** The close allowed: the hotkey released and the window destroyed, which ends the process. */
  void CloseNow();
  void Default();
  void Image1Click(wxMouseEvent& event);
  void Timer1Timer(wxTimerEvent& event);
  void Timer2Timer(wxTimerEvent& event);
  void Timer3Timer(wxTimerEvent& event);
  void Timer4Timer(wxTimerEvent& event);
  void Timer5Timer(wxTimerEvent& event);
  void Timer6Timer(wxTimerEvent& event);
  void Timer7Timer(wxTimerEvent& event);
  void Timer8Timer(wxTimerEvent& event);
  void Label2Click();
  void Label5Click();
  void BitBtn1Click(wxCommandEvent& event);
  void BitBtn2Click(wxCommandEvent& event);
  void BitBtn3Click(wxCommandEvent& event);
  /** Alt+F3, wherever the focus is: skip to the next site. */
  void WMHotKey();
  void BrowserStatusTextChange(const wxString& text);
  void BrowserProgressChange(int progress, int maximum);
  void BrowserVisible(bool visible);
  /** The member's user agent, locale and accepted languages for the browser. */
  void ChangeUserAgent(const quendrix::Text& userAgent);
  /** Makes the surf browser in BrowserPanel and the advert view in Panel5. */
  void CreateBrowser();
  /** Loads the blank page (res/index.html of the working folder). */
  void ShowBlankPage();

  // ---- The steps of the surf cycle ----
  void RunExchange();
  void ExchangeReply(quendrix::ServiceResult result);
  void ShowSite();
  void StartSettleWait();
  void SettleTimerTimer(wxTimerEvent& event);
  void FinishSettleWait();
  void HideSiteLines();
  /** One of the waiting states: blank page, no-site fields, the caption and the wait's seconds. */
  void EnterWait(const char* title, int32_t seconds, int32_t waitState);
  void NoSitesWait();
  void RefusedSession();
  void ShortRetry();
  void ServerWait();
  void NoInternetWait();
  void SurfTail();

  /** A close that FormClose may refuse (Veto) or allow. */
  void FormClose(wxCloseEvent& event);

 private:
  void BuildSignInPanel();
  void BuildSurfPanel();
  void BindEvents();
  void LayoutClientPanel();
  void MakeLink(wxGenericStaticText* label, const wxColour& leaveColour, std::function<void()> click);
  void OnCloseWindow(wxCloseEvent& event);
  void OnIconize(wxIconizeEvent& event);

  bool closeByClient_ = false;  ///< the close in progress is the client's own (RequestClose)
};

/** The main window of the running client; null before start-up creates it. */
extern TForm1* Form1;
