// The built client as a member starts it: real processes on the test's display, each in its own
// working folder, home and runtime folder. A tray host runs on the display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/taskbar.h>

#include <fstream>
#include <sstream>

#include "platform/Autostart.h"
#include "tests/gui/GuiTest.h"

namespace guitest {
namespace {

/** One run of the client binary; ended with the test, and with the test program if it dies. */
class Client {
 public:
  explicit Client(const std::filesystem::path& workingDir) {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (chdir(workingDir.c_str()) != 0) _exit(127);
      const std::string binary = ClientBinary().string();
      execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Client() {
    if (Running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  pid_t pid() const { return pid_; }
  bool Running() {
    if (exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = status;
    }
    return !exited_;
  }
  int status() const { return status_; }
  void Stop() {
    kill(pid_, SIGTERM);
    PumpUntil([&] { return !Running(); });
  }

  /**
   * The first of its visible windows whose title is `name` exactly, leaving out the tray icon
   * (which carries the title as well, and xdotool matches without case), or "".
   */
  std::string VisibleWindow(const std::string& name) const {
    std::istringstream found(Shell("xdotool search --onlyvisible --pid " + std::to_string(pid_) + " 2>/dev/null"));
    for (std::string window; std::getline(found, window);) {
      if (Shell("xdotool getwindowname " + window + " 2>/dev/null") != name) continue;
      const std::string size = Shell("xdotool getwindowgeometry --shell " + window + " | grep WIDTH=");
      if (size.size() > 6 && std::stoi(size.substr(6)) >= 100) return window;
    }
    return "";
  }
  std::string WaitForWindow(const std::string& name) const {
    std::string window;
    PumpUntil([&] { return !(window = VisibleWindow(name)).empty(); });
    return window;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

/** "x,y wxh" of a window on the screen. */
std::string Geometry(const std::string& window) {
  std::istringstream shell(Shell("xdotool getwindowgeometry --shell " + window));
  std::string line, x, y, w, h;
  while (std::getline(shell, line)) {
    if (line.rfind("X=", 0) == 0) x = line.substr(2);
    if (line.rfind("Y=", 0) == 0) y = line.substr(2);
    if (line.rfind("WIDTH=", 0) == 0) w = line.substr(6);
    if (line.rfind("HEIGHT=", 0) == 0) h = line.substr(7);
  }
  return x + "," + y + " " + w + "x" + h;
}

/** The visible tray icon of a process (a small window titled with the application's name), or "". */
std::string TrayIconOf(pid_t pid) {
  std::istringstream found(Shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
  for (std::string window; std::getline(found, window);) {
    const std::string size = Shell("xdotool getwindowgeometry --shell " + window + " | grep WIDTH=");
    if (size.size() > 6 && std::stoi(size.substr(6)) < 50) return window;
  }
  return "";
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ClientProcess : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(PumpUntil([] { return wxTaskBarIcon::IsAvailable(); })); }
  ClientFolder folder;
};

// The display is 1280 x 1024; the sign-in panel is 250 x 309.
constexpr const char* kCentred = "515,357 250x309";

TEST_F(ClientProcess, FirstStartShowsTheSignInPanelCentredAndWritesTheAutostartEntry) {
  Client client(folder.work());
  const std::string window = client.WaitForWindow("Quendrix");
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(Geometry(window), kCentred);
  EXPECT_EQ(ReadFile(folder.home() / ".config" / "autostart" / "quendrix.desktop"),
            quendrix::AutostartEntry(ClientBinary(), folder.work()));
  // No settings file is written by merely starting.
  EXPECT_FALSE(std::filesystem::exists(folder.work() / "res" / "config.ini"));
}

TEST_F(ClientProcess, ASecondStartShowsTheNoticeAndLeavesTheFirstAlone) {
  Client first(folder.work());
  const std::string window = first.WaitForWindow("Quendrix");
  ASSERT_FALSE(window.empty());

  Client second(folder.work());
  const std::string notice = second.WaitForWindow("Information");
  ASSERT_FALSE(notice.empty()) << "the second start shows no notice";
  EXPECT_EQ(second.VisibleWindow("Quendrix"), "");
  Shell("xdotool windowfocus --sync " + notice + " key Return");
  ASSERT_TRUE(PumpUntil([&] { return !second.Running(); }));
  EXPECT_TRUE(WIFEXITED(second.status()));

  EXPECT_TRUE(first.Running());
  EXPECT_EQ(first.VisibleWindow("Quendrix"), window);
  EXPECT_EQ(Geometry(window), kCentred);

  // Once the first has ended, a start is a first start again.
  first.Stop();
  Client third(folder.work());
  EXPECT_FALSE(third.WaitForWindow("Quendrix").empty());
  EXPECT_EQ(third.VisibleWindow("Information"), "");
}

TEST_F(ClientProcess, ARememberedMemberStaysOffScreenUntilTheTrayIconIsClicked) {
  folder.RememberEmail("member@example.com");
  Client client(folder.work());
  // The icon in the tray host is the sign that start-up is over.
  std::string icon;
  ASSERT_TRUE(PumpUntil([&] {
    icon = TrayIconOf(client.pid());
    return !icon.empty() && client.Running();
  }));
  EXPECT_EQ(client.VisibleWindow("Quendrix"), "");
  Shell("xdotool mousemove --window " + icon + " 4 4 click 1");
  const std::string window = client.WaitForWindow("Quendrix");
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(Geometry(window), kCentred);
}

}  // namespace
}  // namespace guitest
