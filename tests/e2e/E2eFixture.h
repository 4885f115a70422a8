#pragma once
// The built client binary against the local service, on the test's own display (xvfb.sh --tray):
// each test gets a fresh service, a working folder, home and runtime folder, and a recording
// stand-in for the system's web browser. Keys and clicks go through xdotool; real time throughout.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ExchangeProcess.h"

namespace e2e {

using Json = nlohmann::json;
using namespace std::chrono_literals;

/** Runs a shell command; its standard output without the last line break. */
std::string Sh(const std::string& command);
/** Polls `done` every 200 ms until it holds or `limit` has passed; returns done(). */
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

/** The paths of the service that the client's own HTTP client talks to. */
bool IsProtocolPath(const std::string& path);

/** The client's protocol requests, in order of start, from the service's request log. */
std::vector<Json> ProtocolRequests(const std::vector<Json>& log);

/**
 * Pairs of protocol requests that overlapped in time ("" when none). A request that ran longer
 * than `readTimeoutMs` counts as ended at its start plus that time: the client gave up on it then.
 */
std::string Overlaps(const std::vector<Json>& log, long readTimeoutMs);

class E2eTest : public testing::Test {
 protected:
  E2eTest();
  ~E2eTest() override;
  void TearDown() override;

  /** Starts the client with the test's folders; `env` adds or overrides environment variables. */
  void StartClient(const std::map<std::string, std::string>& env = {});
  bool ClientRunning();
  /** Waits for the client to end by itself; true when it did. */
  bool WaitForClientExit(std::chrono::milliseconds limit);
  void KillClient();

  /** The main window (found once by its title among the client's windows), or "". */
  std::string MainWindow();
  std::string Caption();
  /** Waits until the caption satisfies `pred`; returns it or "" after `limit`. */
  bool WaitForCaption(const std::function<bool(const std::string&)>& pred, std::chrono::milliseconds limit);
  bool WaitForCaptionPrefix(const std::string& prefix, std::chrono::milliseconds limit);
  /** A visible window of the client whose title starts with `prefix`, or "". */
  std::string VisibleWindow(const std::string& prefix);
  std::string TrayIcon();

  /** Clicks at a point of a window, relative to its top-left corner. */
  void Click(const std::string& window, int x, int y, int button = 1);
  /** Types into the sign-in panel (its e-mail field has the focus) and presses Enter. */
  void TypeEmailAndEnter(const std::string& email);
  /** Starts the client and signs in by typing; waits until the first site is on screen. */
  void SignInAndWaitForSite(const std::string& email, std::chrono::milliseconds limit = 60s);
  /** Exits through the tray menu's last item. */
  void ExitFromTrayMenu();

  /** Deactivates every site and adds these (path, seconds, caption[, referer]) ones; their ids. */
  std::vector<int> UseSites(const std::vector<std::map<std::string, std::string>>& sites);
  std::string Control(const std::string& method, const std::string& path, const std::string& body = "");
  Json ControlJson(const std::string& path);
  std::vector<Json> Log() const { return service->RequestLog(); }
  int CountRequests(const std::string& path, const std::string& method = "");
  std::string OpenedUrls() const;

  /** The test's checks common to every run: the client is alive and never overlapped requests. */
  void ExpectAliveAndSequential(long readTimeoutMs = 25000);

  std::unique_ptr<quendrix::test::ExchangeProcess> service;
  std::filesystem::path root, work, home, runtime, opened;
  pid_t pid = -1;
  int exitStatus = 0;
  std::string mainWindow;
};

// Places on the main window (its client area; no window manager draws a frame).
struct Point {
  int x, y;
};
constexpr Point kCountdownFigure{40, 36};  // Label5 at 16,16
constexpr Point kPauseSign{35, 36};         // Label2 at 13,26
constexpr Point kOpenInBrowser{360, 64};    // BitBtn1 at 288,52, 145 wide
constexpr Point kComplain{180, 64};         // BitBtn2 at 88,52, 185 wide
constexpr Point kChangeUser{668, 64};       // BitBtn3 at 592,52, 153 wide
// The complaint dialog.
constexpr Point kReasonLaws{24, 160};     // RadioButton2, type 2
constexpr Point kReasonPopups{24, 184};   // RadioButton3, type 3
constexpr Point kReasonViruses{24, 208};  // RadioButton1, type 1
constexpr Point kSendComplaint{60, 252};  // Button2
constexpr Point kStopList{300, 252};      // Button1

constexpr const char* kNextSite = "/e8g3xi3cnext_sitefbcx53n.php";
constexpr const char* kSignIn = "/setautorize.php";

}  // namespace e2e
