#pragma once
// The application object: start-up in its fixed order, the single-instance guard, and the
// exception sink for errors that escape event handlers. GUI thread only.
#include <wx/app.h>
#include <wx/intl.h>

#include <memory>

#include "shell/TExceptclass.h"

/** The notice a second start shows before it ends. */
extern const char* const kAlreadyRunningNotice;

class QuendrixApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;
  /** An error escaped an event handler: the sink drops it and the loop goes on. */
  bool OnExceptionInMainLoop() override;
  void OnUnhandledException() override;
  void OnFatalException() override;

 private:
  std::unique_ptr<wxLocale> locale_;
  TExceptclass* sink_ = nullptr;  ///< created at start-up, kept for the life of the process
};

wxDECLARE_APP(QuendrixApp);
