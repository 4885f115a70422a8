// The tray and the window commands on a desktop with a notification area (a tray host runs).
#include <unistd.h>
#include <wx/menu.h>

#include "shell/TTrayForm.h"
#include "tests/gui/FormFixture.h"

namespace guitest {
namespace {

class WithTray : public FormTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PumpUntil([] { return wxTaskBarIcon::IsAvailable(); })) << "these tests need a tray host";
  }
  void TearDown() override {
    tray.reset();
    FormTest::TearDown();
  }
  /** The tray as start-up makes it, pointing at the window. */
  void MakeTray() {
    tray = std::make_unique<TTrayForm>();
    tray->MainWindow = form;
  }
  void LeftClick() {
    wxTaskBarIconEvent event(wxEVT_TASKBAR_LEFT_DOWN, tray.get());
    tray->ProcessEvent(event);
    Flush();
  }
  void Menu(int item) {
    wxCommandEvent event(wxEVT_MENU, item);
    tray->ProcessEvent(event);
    Flush();
  }
  std::unique_ptr<TTrayForm> tray;
};

TEST_F(WithTray, ARememberedMemberStartsParkedOffScreenWithTheCountdownRunning) {
  folder.RememberEmail("member@example.com");
  Start();
  EXPECT_TRUE(form->Parked());
  EXPECT_EQ(form->GetPosition().x, 4000);
  EXPECT_FALSE(form->IsShown());
  EXPECT_TRUE(form->HasFlag(wxFRAME_NO_TASKBAR));
  EXPECT_TRUE(form->Timer2.IsRunning());
  EXPECT_TRUE(form->WorkThread);
}

TEST_F(WithTray, AOneCharacterEmailIsCentredThoughTheCountdownRuns) {
  folder.RememberEmail("m");
  Start();
  EXPECT_TRUE(form->IsShown());
  EXPECT_EQ(form->GetPosition(), CentredPosition());
  EXPECT_TRUE(form->Timer2.IsRunning());
}

TEST_F(WithTray, CloseAndMinimiseOnlyHideTheWindow) {
  Start();
  ASSERT_TRUE(form->IsShown());
  // Counted from here: the first activation may map the window more than once under load.
  const int unmaps = notices->unmaps, maps = notices->maps;
  form->Close();  // the title bar's close, the window menu's and Alt+F4 all come here
  Flush();
  ASSERT_TRUE(formRef);
  EXPECT_FALSE(form->IsShown());
  ASSERT_TRUE(PumpUntil([&] { return notices->unmaps > unmaps; }));
  form->Show();
  ASSERT_TRUE(PumpUntil([&] { return notices->maps > maps; }));  // a window manager minimises mapped windows only
  wxIconizeEvent minimised(form->GetId(), true);
  form->GetEventHandler()->ProcessEvent(minimised);
  Flush();
  ASSERT_TRUE(formRef);
  EXPECT_FALSE(form->IsShown());
  EXPECT_FALSE(form->IsIconized());
}

TEST_F(WithTray, MenuHoldsItsItemsInOrder) {
  Create();
  MakeTray();
  std::unique_ptr<wxMenu> menu(tray->CreatePopupMenu());
  ASSERT_TRUE(menu);
  struct Item {
    int id;
    const char* caption;
  };
  const Item items[] = {
      {TTrayForm::N2, "Свернуть / Развернуть программу"},
      {wxID_SEPARATOR, ""},
      {TTrayForm::PROVIP1, "Получить PRO / VIP аккаунт"},
      {TTrayForm::N3, "Партнёрская программа"},
      {TTrayForm::N5, "Мои сайты"},
      {wxID_SEPARATOR, ""},
      {TTrayForm::ExitItem, "Закрыть программу-клиент"},
  };
  ASSERT_EQ(menu->GetMenuItemCount(), std::size(items));
  for (size_t i = 0; i < std::size(items); ++i) {
    const wxMenuItem* item = menu->FindItemByPosition(i);
    EXPECT_EQ(item->GetId(), items[i].id) << i;
    EXPECT_EQ(item->IsSeparator(), items[i].id == wxID_SEPARATOR) << i;
    if (!item->IsSeparator()) {
      EXPECT_EQ(item->GetItemLabel(), wxString::FromUTF8(items[i].caption)) << i;
    }
  }
}

TEST_F(WithTray, PageItemsOpenTheirPages) {
  Start();
  MakeTray();
  Menu(TTrayForm::PROVIP1);
  Menu(TTrayForm::N3);
  Menu(TTrayForm::N5);
  EXPECT_EQ(opened, (std::vector<std::string>{"http://127.0.0.1:8095/accounts/", "http://127.0.0.1:8095/referrals/",
                                              "http://127.0.0.1:8095/websites/"}));
}

// The window's three states and what a left click on the icon or the menu's first item make of them.
enum class Window { Parked, Shown, Hidden };

struct ToggleCase {
  const char* name;
  bool leftClick;  ///< else the menu item N2
  Window before;
  bool shownAfter;
};

class Toggle : public WithTray, public testing::WithParamInterface<ToggleCase> {};

TEST_P(Toggle, ShowsOrHidesTheWindow) {
  const ToggleCase& c = GetParam();
  if (c.before == Window::Parked) folder.RememberEmail("member@example.com");
  Start();
  MakeTray();
  if (c.before == Window::Hidden) form->Hide();
  ASSERT_EQ(form->Parked(), c.before == Window::Parked);
  const wxPoint before = form->GetPosition();
  c.leftClick ? LeftClick() : Menu(TTrayForm::N2);
  EXPECT_EQ(form->IsShown(), c.shownAfter);
  if (c.before == Window::Parked) {
    EXPECT_EQ(form->GetPosition(), CentredPosition());
  } else {
    EXPECT_EQ(form->GetPosition(), before);
  }
  // Once the member has used the tray, the window has its taskbar button.
  EXPECT_EQ(!form->HasFlag(wxFRAME_NO_TASKBAR), c.leftClick || c.before == Window::Parked);
  // Brought up above other windows, but never left there.
  Flush();
  EXPECT_FALSE(form->HasFlag(wxSTAY_ON_TOP));
}

INSTANTIATE_TEST_SUITE_P(Rules, Toggle,
                         testing::Values(ToggleCase{"ClickParked", true, Window::Parked, true},
                                         ToggleCase{"ClickShown", true, Window::Shown, false},
                                         ToggleCase{"ClickHidden", true, Window::Hidden, true},
                                         ToggleCase{"MenuParked", false, Window::Parked, true},
                                         ToggleCase{"MenuShown", false, Window::Shown, false},
                                         ToggleCase{"MenuHidden", false, Window::Hidden, true}),
                         [](const testing::TestParamInfo<ToggleCase>& info) { return info.param.name; });

TEST_F(WithTray, AClickBeforeStartUpSetTheWindowChangesNothing) {
  Start();
  tray = std::make_unique<TTrayForm>();
  LeftClick();
  Menu(TTrayForm::N2);
  Menu(TTrayForm::ExitItem);
  EXPECT_TRUE(form->IsShown());
  EXPECT_EQ(form->State.ExitMode, 0);
}

TEST_F(WithTray, ExitItemSetsTheExitModeAndClosesTheWindow) {
  Start();
  MakeTray();
  Menu(TTrayForm::ExitItem);
  EXPECT_TRUE(PumpUntil([&] { return !formRef; }));
  form = nullptr;
}

TEST_F(WithTray, ARealClickOnTheTrayIconShowsAParkedWindow) {
  folder.RememberEmail("member@example.com");
  Start();
  MakeTray();
  ASSERT_FALSE(form->IsShown());
  // The icon is a small window of this process inside the tray host.
  std::string icon;
  ASSERT_TRUE(PumpUntil([&] {
    icon = Shell("xdotool search --onlyvisible --pid " + std::to_string(getpid()) + " --name Quendrix 2>/dev/null | head -1");
    return !icon.empty();
  }));
  Shell("xdotool mousemove --window " + icon + " 4 4 click 1");
  EXPECT_TRUE(PumpUntil([&] { return form->IsShown(); }));
  EXPECT_EQ(form->GetPosition(), CentredPosition());
}

}  // namespace
}  // namespace guitest
