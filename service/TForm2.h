#pragma once
// The complaint dialog: created hidden at start-up, owned by the main window (destroyed with
// it), shown for each complaint about the site on screen, and hidden again after a reply or when
// the member closes it. While it is shown the main window is disabled. Its requests go through
// the main window's HTTP client and name ComplaintDomain, the domain copied when it opened.
// GUI thread only.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/generic/stattextg.h>
#include <wx/radiobut.h>

#include <functional>

#include "service/Cp1251.h"
#include "service/ServiceClient.h"

class TForm1;

class TForm2 : public wxDialog {
 public:
  explicit TForm2(TForm1* owner);
  ~TForm2() override;

  /** Shows the dialog about the main window's ComplaintDomain and disables the main window. */
  void Open();

  /** Shows a message box; tests put a recorder here. */
  std::function<void(const wxString&)> ShowMessage;

  int32_t ComplaintType = 0;         ///< reason code of the complaint being sent: 1, 2 or 3; 0 none
  quendrix::Text ComplaintReply;     ///< body of the last reply; shown, not examined

  // ---- Controls, top to bottom ----
  wxGenericStaticText* Label4;  ///< bold red sender line: the member and the domain
  wxGenericStaticText* Label3;  ///< the warning that complaints must be well founded
  wxGenericStaticText* Label5;  ///< red: unfounded complaints may block the account
  wxGenericStaticText* Label2;  ///< message line: the error or the service's reply
  wxRadioButton* RadioButton2;  ///< "Нарушает законы РФ", code 2
  wxRadioButton* RadioButton3;  ///< pop-ups, heavy scripts, code 3
  wxRadioButton* RadioButton1;  ///< "Содержит ВИРУСЫ", code 1
  wxButton* Button2;            ///< sends the complaint
  wxButton* Button1;            ///< puts the domain on the member's stop list

  void Button2Click(wxCommandEvent& event);
  void Button1Click(wxCommandEvent& event);
  /** Enables the main window and both buttons and hides the dialog. */
  void FormClose(wxCloseEvent& event);

 private:
  /** Posts fields to path for `pressed`; the reply closes the dialog, a failure leaves it open. */
  void Send(const char* path, quendrix::FormFields& fields, wxButton* pressed);

  TForm1* main_;
  wxRadioButton* noReason_;  ///< hidden; checked until a reason is chosen
};

/** The complaint dialog of the running client; null before start-up creates it. */
extern TForm2* Form2;
