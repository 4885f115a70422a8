/*
 * Builds the complaint dialog with a fixed caption, white background and client size, and clears
 * Form2 when destroyed.
 */
#include "shell/TForm2.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(wxWindow* owner)
    : wxDialog(owner, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  SetTitle(L"Quendrix - Жалоба на сайт");
  SetBackgroundColour(*wxWHITE);
  SetClientSize(441, 287);
  Centre(wxBOTH);
}

TForm2::~TForm2() {
  if (Form2 == this) Form2 = nullptr;
}
