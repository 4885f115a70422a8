#include "shell/App.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include <clocale>
#include <filesystem>

#include "platform/SingleInstance.h"
#include "service/ServiceConfig.h"
#include "service/TForm2.h"
#include "shell/TForm1.h"
#include "shell/TTrayForm.h"

const char* const kAlreadyRunningNotice =
    "Приложение уже запущено. Чтобы развернуть его нажмите на иконку программы-клиента в трее "
    "(возле часиков на панели задач).";

namespace {

// The GUI speaks Russian whatever the system's language. Numbers stay in the C locale, so that
// no parser or formatter of the client meets a decimal comma.
std::unique_ptr<wxLocale> UseRussianLocale() {
  wxLogNull quiet;  // a system without the Russian locale keeps its own, without a word
  auto locale = std::make_unique<wxLocale>();
  locale->Init(wxLANGUAGE_RUSSIAN);
  std::setlocale(LC_NUMERIC, "C");
  return locale;
}

}  // namespace

bool QuendrixApp::OnInit() {
  locale_ = UseRussianLocale();
  wxLog::EnableLogging(false);  // the client shows no error dialogs and keeps no log
  if (quendrix::AnotherInstanceRunning("quendrix_2013")) {
    wxMessageBox(wxString::FromUTF8(kAlreadyRunningNotice), "Information", wxOK | wxICON_INFORMATION);
    return false;
  }
  try {
    sink_ = new TExceptclass;
    SetAppDisplayName("Quendrix");
    wxImage::AddHandler(new wxPNGHandler);
    Form1 = new TForm1(quendrix::ServiceConfig::FromEnvironment(), std::filesystem::current_path());
    SetTopWindow(Form1);
    // Hidden and parked off screen; the first activation places it.
    Form1->Hide();
    Form1->Move(4000, Form1->GetPosition().y);
    Form2 = new TForm2(Form1);
    TrayForm = new TTrayForm;
    TrayForm->MainWindow = Form1;
    // The loop's first turn is the application's first activation.
    CallAfter([] {
      if (Form1) Form1->ApplicationEvents1Activate();
    });
    // The process ends with the main window, whatever other windows are left.
    // (Form1 itself is already cleared when the event comes: compare with the window as made.)
    Form1->Bind(wxEVT_DESTROY, [this, mainWindow = Form1](wxWindowDestroyEvent& event) {
      event.Skip();
      if (event.GetEventObject() == mainWindow) ExitMainLoop();
    });
    return true;
  } catch (...) {
    return false;
  }
}

int QuendrixApp::OnExit() {
  delete TrayForm;  // removes the icon
  return wxApp::OnExit();
}

bool QuendrixApp::OnExceptionInMainLoop() {
  try {
    throw;
  } catch (...) {
    if (sink_) sink_->AppException(std::current_exception());
  }
  return true;
}

void QuendrixApp::OnUnhandledException() {}

void QuendrixApp::OnFatalException() {}
