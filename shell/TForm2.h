#pragma once
// The complaint dialog: created hidden at start-up, owned by the main window (destroyed with
// it), shown for each complaint about the site on screen. GUI thread only.
#include <wx/dialog.h>

class TForm2 : public wxDialog {
 public:
  explicit TForm2(wxWindow* owner);
  ~TForm2() override;
};

/** The complaint dialog of the running client; null before start-up creates it. */
extern TForm2* Form2;
