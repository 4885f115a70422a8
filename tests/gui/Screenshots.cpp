// Pictures of both panels for a person to look at; written only when QUENDRIX_SCREENSHOT_DIR is
// set (tests/gui/screenshots.sh), skipped otherwise.
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>

#include <cstdlib>

#include "tests/gui/FormFixture.h"

namespace guitest {
namespace {

class Screenshots : public FormTest {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("QUENDRIX_SCREENSHOT_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "QUENDRIX_SCREENSHOT_DIR is not set";
    dir_ = dir;
  }
  void Save(const std::string& name) {
    form->Raise();
    form->Refresh();
    const wxRect rect(form->GetScreenPosition(), form->GetSize());
    // The X server places and sizes the window a little later than the toolkit records it.
    const std::string expected = wxString::Format("Position: %d,%d (screen: 0)\n  Geometry: %dx%d", rect.x, rect.y,
                                                  rect.width, rect.height).ToStdString();
    PumpUntil([&] {
      return Shell("xdotool getwindowgeometry " + std::to_string(XWindowOf(form))).find(expected) != std::string::npos;
    });
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));  // let every child paint
    wxBitmap bitmap(rect.GetSize());
    {
      wxMemoryDC memory(bitmap);
      wxScreenDC screen;
      memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    const auto file = std::filesystem::path(dir_) / (name + ".png");
    ASSERT_TRUE(bitmap.SaveFile(file.string(), wxBITMAP_TYPE_PNG)) << file;
  }
  std::string dir_;
};

TEST_F(Screenshots, SignInPanel) {
  Start();
  Save("sign-in-panel");
}

TEST_F(Screenshots, SurfPanel) {
  Start();
  ShowSurfPanel({800, 600});
  form->CentreOnScreen();
  Save("surf-panel");
  // Everything the top bar can show, with made-up texts, to judge the layout.
  form->Label6->Hide();
  form->Label5->SetLabelText("12");
  form->Label4->SetLabelText(L"Добро пожаловать, member! Ваш аккаунт: Стандарт");
  form->Label10->SetLabelText(L"Коэффициент 1:0,6");
  form->Label12->SetLabelText(L"Просмотрено: 42   Заработано: 25,2");
  for (wxWindow* w : std::initializer_list<wxWindow*>{form->Label5, form->Label4, form->Label10, form->Label12,
                                                      form->Label13, form->Label15, form->BitBtn1, form->BitBtn2,
                                                      form->BitBtn3, form->BitBtn4}) {
    w->Show();
  }
  form->Label3->SetLabelText("http://127.0.0.1:8095/");
  Save("surf-panel-full");
}

}  // namespace
}  // namespace guitest
