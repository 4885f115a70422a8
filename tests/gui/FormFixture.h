#pragma once
// A main window created in a prepared working folder, with the page opener replaced by a
// recorder. Destroyed (and waited for) at the end of each test.
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/taskbar.h>
#include <wx/weakref.h>

#include <memory>
#include <string>
#include <vector>

#include "service/ServiceConfig.h"
#include "shell/TForm1.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/RecordingBrowserHost.h"

namespace guitest {

class FormTest : public testing::Test {
 protected:
  void TearDown() override {
    if (form) {
      form->Destroy();
      EXPECT_TRUE(PumpUntil([&] { return !formRef; }));
    }
  }

  /** Creates the window as start-up does: hidden and parked until its first activation. */
  void Create() {
    quendrix::ServiceConfig config = quendrix::ServiceConfig::FromEnvironment();
    config.serviceHost = "127.0.0.1:8095";
    form = new TForm1(config, folder.work());
    formRef = form;
    form->OpenPage = [this](const std::string& url) {
      opened.push_back(url);
      return true;
    };
    form->Hide();
    notices = std::make_unique<MapNotices>(form);
  }

  /** Creates the window and runs its first activation, as the loop's first turn does. */
  void Start() {
    Create();
    form->ApplicationEvents1Activate();
    // A member only ever acts on a window the display has shown.
    if (form->IsShown()) {
      EXPECT_TRUE(PumpUntil([&] { return notices->maps > 0; }));
    }
    Flush();
  }

  /** The centre position of the window on the screen. */
  wxPoint CentredPosition() const {
    const wxRect screen = wxDisplay(0u).GetGeometry();
    const wxSize size = form->GetSize();
    return {(screen.width - size.x) / 2, (screen.height - size.y) / 2};
  }

  /** Turns the window to the surf panel the way a successful sign-in does, at `client` size. */
  void ShowSurfPanel(wxSize client) {
    for (wxWindow* w : {static_cast<wxWindow*>(form->Image2), static_cast<wxWindow*>(form->Label1),
                        static_cast<wxWindow*>(form->Edit1), static_cast<wxWindow*>(form->Button1),
                        static_cast<wxWindow*>(form->CheckBox1), static_cast<wxWindow*>(form->Image1)}) {
      w->Hide();
    }
    form->Panel3->Show();
    form->UseSurfBorder();
    form->SetClientSize(client);
    ASSERT_TRUE(PumpUntil([&] { return form->Panel3->GetSize() == client; }));
  }

  quendrix::test::RecordingBrowserHost::Install browserStandIn;  ///< the shell's tests load no pages
  ClientFolder folder;
  TForm1* form = nullptr;
  std::unique_ptr<MapNotices> notices;  ///< of the form
  wxWeakRef<TForm1> formRef;
  std::vector<std::string> opened;
};

}  // namespace guitest
