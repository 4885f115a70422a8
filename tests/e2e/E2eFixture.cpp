/*
 * Runs the built client as a child process against a per-test local service, inside a fresh
 * temporary tree that holds its working folder, home, runtime folder and a script that records the
 * web addresses handed to a browser. Free helpers run shell commands, poll conditions and search
 * the service's request log for protocol requests that overlapped in time. The constructor builds
 * the tree and the service, StartClient forks the client into its own process group, and the
 * window helpers find its windows through xdotool by process id, title and size. ClientRunning and
 * KillClient reap the client and reset pid. On a failed test, TearDown saves the screen, the logs
 * and the stacks before the destructor kills the client and removes the tree.
 */
#include "tests/e2e/E2eFixture.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {
namespace fs = std::filesystem;

// Reads the command's whole standard output in 4096-byte chunks; stderr is captured only when the
// command redirects it. A failed popen gives "". Only one trailing newline is dropped, so "a\n\n"
// comes back as "a\n".
std::string Sh(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    pclose(p);
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// done is called on every pass before the deadline is checked, so one more check runs after the
// last sleep even when that sleep crossed the limit. A 1 s limit gives about six checks.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(200ms);
  }
}

// Whole-string compares, so the demo pages and the control paths never count as protocol requests.
bool IsProtocolPath(const std::string& path) {
  return path == "/version.txt" || path == kSignIn || path == kNextSite || path == "/1z1aloba.php" ||
         path == "/v12blx.php";
}

std::vector<Json> ProtocolRequests(const std::vector<Json>& log) {
  std::vector<Json> out;
  for (const Json& r : log)
    if (IsProtocolPath(r.value("path", ""))) out.push_back(r);
  // stable_sort keeps the log's own order for requests that share a start_ms. Every protocol entry
  // needs a numeric start_ms, or get throws.
  std::stable_sort(out.begin(), out.end(), [](const Json& a, const Json& b) {
    return a["start_ms"].get<int64_t>() < b["start_ms"].get<int64_t>();
  });
  return out;
}

// Only neighbours in start order are compared. A request's end is its logged end capped at start
// plus readTimeoutMs, and it overlaps when that end is after the next start. Example: with a 3000
// ms timeout, a starts at 1000 and ends at 9000, so its end counts as 4000. A b starting at 4000
// passes, and a b at 3999 is reported.
std::string Overlaps(const std::vector<Json>& log, long readTimeoutMs) {
  const std::vector<Json> requests = ProtocolRequests(log);
  std::string found;
  // Starting at 1 means zero or one request never reports anything.
  for (size_t i = 1; i < requests.size(); ++i) {
    const Json& a = requests[i - 1];
    const Json& b = requests[i];
    const int64_t end = std::min<int64_t>(a["end_ms"].get<int64_t>(), a["start_ms"].get<int64_t>() + readTimeoutMs);
    if (end > b["start_ms"].get<int64_t>()) found += a.dump() + "\n  overlaps\n" + b.dump() + "\n";
  }
  return found;
}

namespace {

// Missing parent folders are created first. The stream is a temporary, so it is flushed and closed
// at the end of the statement.
void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Single-quotes for the shell, and each inner quote becomes '\'' (close, escaped quote, reopen),
// so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Takes the WIDTH line of xdotool's shell-style geometry. A vanished window or a missing line
// gives 0, which every caller treats as too small.
int WidthOf(const std::string& window) {
  const std::string w = Sh("xdotool getwindowgeometry --shell " + window + " 2>/dev/null | sed -n 's/^WIDTH=//p'");
  return w.empty() ? 0 : std::stoi(w);
}

// Percent-encodes every byte other than letters, digits and -_.~/ so that a value cannot split the
// form body. A space becomes %20 and '&' becomes %26, while '/' passes through unchanged.
std::string FormEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble first: byte 0xE2 gives 'E', then '2'.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

E2eTest::E2eTest() {
  // mkdtemp replaces the X's in place and creates the folder, so each test gets a root of its own.
  char tmpl[] = "/tmp/quendrix-e2e-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  root = tmpl;
  work = root / "work";
  home = root / "home";
  runtime = root / "run";
  opened = root / "opened.txt";
  fs::create_directories(work / "res");
  fs::create_directories(work / "defaults" / "profile");
  // The client runs from work, so the source res folder is copied into the folder created above
  // it. Overwriting lets that copy land on the existing folder.
  fs::copy(fs::path(QUENDRIX_SOURCE_DIR) / "res", work / "res", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::create_directories(runtime);
  // Owner-only access, the mode a per-user runtime folder is expected to have.
  fs::permissions(runtime, fs::perms::owner_all);
  // The recording stand-in for the system's web browser: the default handler of web addresses.
  const fs::path recorder = root / "recorder.sh";
  // The script appends its first argument as one line to opened, which OpenedUrls reads back.
  WriteFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + Quote(opened.string()) + "\n");
  fs::permissions(recorder, fs::perms::owner_all);
  // The desktop entry and mimeapps.list live under the test's home and make the script the default
  // handler for http and https addresses.
  WriteFile(home / ".local/share/applications/quendrix-e2e-recorder.desktop",
            "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() +
                " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
  WriteFile(home / ".config/mimeapps.list",
            "[Default Applications]\nx-scheme-handler/http=quendrix-e2e-recorder.desktop\n"
            "x-scheme-handler/https=quendrix-e2e-recorder.desktop\n");
  service = std::make_unique<quendrix::test::ExchangeProcess>();
}

// The client is killed before the service goes. The error_code overload keeps a removal failure
// from throwing out of the destructor.
E2eTest::~E2eTest() {
  KillClient();
  service.reset();
  std::error_code ec;
  fs::remove_all(root, ec);
}

void E2eTest::TearDown() {
  // TearDown runs before the destructor, so the client and service are still there to be captured.
  // Each copy below uses an error_code, so a missing file does not stop the rest.
  if (!HasFailure()) return;
  // Keep what the failure looked like: the screen, the request log, the client's messages.
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = fs::path(QUENDRIX_E2E_ARTEFACTS) / (std::string(info->test_suite_name()) + "." + info->name());
  std::error_code ec;
  fs::create_directories(dir, ec);
#ifdef QUENDRIX_SCREENSHOT_BINARY
  Sh(std::string(QUENDRIX_SCREENSHOT_BINARY) + " " + Quote((dir / "screen.png").string()) + " 2>&1");
#endif
  fs::copy_file(fs::path(service->Dir()) / "requests.jsonl", dir / "requests.jsonl", fs::copy_options::overwrite_existing, ec);
  fs::copy_file(root / "client.log", dir / "client.log", fs::copy_options::overwrite_existing, ec);
  // Where a live client stands, when a debugger is at hand.
  if (ClientRunning() && !Sh("command -v gdb").empty()) {
    Sh("gdb -p " + std::to_string(pid) + " -batch -ex 'thread apply all bt' > " + Quote((dir / "stacks.txt").string()) +
       " 2>&1");
  }
  std::cerr << "artefacts in " << dir << "\n";
}

void E2eTest::StartClient(const std::map<std::string, std::string>& env) {
  // Any earlier client is killed, and the cached window id is cleared because it belonged to the
  // old process.
  KillClient();
  mainWindow.clear();
  // Home and the XDG folders all point into the test tree, so whatever the client saves lasts
  // across restarts within one test and no longer.
  std::map<std::string, std::string> vars = {
      {"HOME", home.string()},
      {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"XDG_DATA_HOME", (home / ".local/share").string()},
      {"XDG_CACHE_HOME", (home / ".cache").string()},
      {"XDG_RUNTIME_DIR", runtime.string()},
      {"QUENDRIX_SERVICE_HOST", service->Host()},
      {"NO_AT_BRIDGE", "1"},
      {"GTK_A11Y", "none"},
  };
  for (const auto& [k, v] : env) vars[k] = v;
  const std::string logPath = (root / "client.log").string();
  pid = fork();
  if (pid == 0) {
    // The child dies if the test process dies. The setpgid below makes the client's pid its group
    // id, which kill(-pid) targets.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setpgid(0, 0);  // its helpers (the web processes) end with it
    for (const auto& [k, v] : vars) setenv(k.c_str(), v.c_str(), 1);
    // This is unset after the overrides, so even an env entry for it is dropped.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (chdir(work.c_str()) != 0) _exit(127);
    // stdout is appended to client.log and stderr duplicated onto it, so both streams land in the
    // one file TearDown copies.
    if (FILE* f = freopen(logPath.c_str(), "a", stdout)) (void)f;
    dup2(fileno(stdout), 2);
    // execl returns only on failure. _exit(127) then ends the child without running the parent's
    // exit handlers.
    execl(QUENDRIX_CLIENT_BINARY, QUENDRIX_CLIENT_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  // A failed fork leaves pid at -1, so ClientRunning reports false.
  exitStatus = 0;
}

// Non-blocking. Once the client has ended, waitpid reaps it and its raw status is kept for
// WIFEXITED. pid becomes -1, so later calls return false without waiting.
bool E2eTest::ClientRunning() {
  if (pid <= 0) return false;
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == pid) {
    exitStatus = status;
    // The engine's helpers may outlive it by a moment: end the rest of its group.
    kill(-pid, SIGKILL);
    pid = -1;
    return false;
  }
  return true;
}

bool E2eTest::WaitForClientExit(std::chrono::milliseconds limit) {
  return WaitUntil([&] { return !ClientRunning(); }, limit);
}

// Kills the whole group, then the client by its own pid, and waits, blocking, so no zombie
// remains.
void E2eTest::KillClient() {
  if (pid <= 0) return;
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

std::string E2eTest::MainWindow() {
  // Only a found window is cached. An empty result lets later calls search again while the window
  // is still coming up.
  if (!mainWindow.empty() || pid <= 0) return mainWindow;
  std::istringstream found(Sh("xdotool search --pid " + std::to_string(pid) + " 2>/dev/null"));
  for (std::string w; std::getline(found, w);) {
    const std::string name = Sh("xdotool getwindowname " + w + " 2>/dev/null");
    // The tray icon carries the title too, but is small; the complaint dialog has its own title.
    if (name.rfind("Quendrix", 0) != 0 || name.find("Жалоба") != std::string::npos) continue;
    if (WidthOf(w) < 100) continue;
    mainWindow = w;
    break;
  }
  return mainWindow;
}

std::string E2eTest::Caption() {
  const std::string w = MainWindow();
  return w.empty() ? "" : Sh("xdotool getwindowname " + w + " 2>/dev/null");
}

bool E2eTest::WaitForCaption(const std::function<bool(const std::string&)>& pred, std::chrono::milliseconds limit) {
  return WaitUntil([&] { return pred(Caption()); }, limit);
}

bool E2eTest::WaitForCaptionPrefix(const std::string& prefix, std::chrono::milliseconds limit) {
  return WaitForCaption([&](const std::string& c) { return c.rfind(prefix, 0) == 0; }, limit);
}

// Searches afresh on every call and among visible windows only, so a closed dialog stops being
// found. The 100 px floor skips the tray icon.
std::string E2eTest::VisibleWindow(const std::string& prefix) {
  if (pid <= 0) return "";
  std::istringstream found(Sh("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
  for (std::string w; std::getline(found, w);) {
    if (Sh("xdotool getwindowname " + w + " 2>/dev/null").rfind(prefix, 0) == 0 && WidthOf(w) >= 100) return w;
  }
  return "";
}

// The first visible window narrower than 50 px. Width 0, meaning no geometry, is skipped.
std::string E2eTest::TrayIcon() {
  if (pid <= 0) return "";
  std::istringstream found(Sh("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
  for (std::string w; std::getline(found, w);) {
    const int width = WidthOf(w);
    if (width > 0 && width < 50) return w;
  }
  return "";
}

// The pointer moves relative to the window, waits 0.2 s, then clicks with button (1 left, 3
// right).
void E2eTest::Click(const std::string& window, int x, int y, int button) {
  Sh("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click " +
     std::to_string(button));
}

// Waits up to 60 s for a visible titled window and focuses it with --sync so the keys reach it. It
// then types with 30 ms between keys.
void E2eTest::TypeEmailAndEnter(const std::string& email) {
  std::string window;
  ASSERT_TRUE(WaitUntil([&] { return !(window = VisibleWindow("Quendrix")).empty(); }, 60s)) << "no sign-in window";
  Sh("xdotool windowfocus --sync " + window + " 2>/dev/null; sleep 0.3");
  Sh("xdotool type --delay 30 " + Quote(email));
  Sh("xdotool key Return");
}

void E2eTest::SignInAndWaitForSite(const std::string& email, std::chrono::milliseconds limit) {
  StartClient();
  TypeEmailAndEnter(email);
  ASSERT_TRUE(WaitForCaption(
      [](const std::string& c) { return c.rfind("Quendrix - ", 0) == 0 && c.find(" - http://") != std::string::npos; },
      limit))
      << "no site on screen; caption: " << Caption();
}

void E2eTest::ExitFromTrayMenu() {
  std::string icon;
  ASSERT_TRUE(WaitUntil([&] { return !(icon = TrayIcon()).empty(); }, 20s)) << "no tray icon";
  // The visible windows before the right click let the menu be told apart as a new window over 60
  // px tall.
  const std::string before = Sh("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
  Click(icon, 4, 4, 3);
  // The menu is a new window of the client; its last item is the exit.
  std::string menu;
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::istringstream found(Sh("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
        for (std::string w; std::getline(found, w);) {
          if (before.find(w) != std::string::npos) continue;
          const std::string h = Sh("xdotool getwindowgeometry --shell " + w + " | sed -n 's/^HEIGHT=//p'");
          if (!h.empty() && std::stoi(h) > 60) {
            menu = w;
            return true;
          }
        }
        return false;
      },
      10s))
      << "the tray menu did not open";
  const int height = std::stoi(Sh("xdotool getwindowgeometry --shell " + menu + " | sed -n 's/^HEIGHT=//p'"));
  // The click lands 40 px in and 14 px above the bottom edge: on a 200 px menu, at (40, 186).
  Click(menu, 40, height - 14);
}

// Clears the service's sites, then posts each map as key=value pairs joined by '&' in the map's
// key order, with only the values encoded. A map with path /demo/plain and seconds 2 gives
// path=/demo/plain&seconds=2. The id comes from a top-level id, else from site.id, else 0.
std::vector<int> E2eTest::UseSites(const std::vector<std::map<std::string, std::string>>& sites) {
  Control("POST", "/_control/clear-sites");
  std::vector<int> ids;
  for (const auto& site : sites) {
    std::string body;
    for (const auto& [k, v] : site) body += (body.empty() ? "" : "&") + k + "=" + FormEncode(v);
    const Json reply = Json::parse(Control("POST", "/_control/site", body));
    ids.push_back(reply.contains("id") ? reply["id"].get<int>() : reply.value("site", Json::object()).value("id", 0));
  }
  return ids;
}

std::string E2eTest::Control(const std::string& method, const std::string& path, const std::string& body) {
  return service->Control(method, path, body);
}

Json E2eTest::ControlJson(const std::string& path) { return Json::parse(Control("GET", path)); }

// Counts over the whole log, not just protocol paths. An empty method matches every method.
int E2eTest::CountRequests(const std::string& path, const std::string& method) {
  int n = 0;
  for (const Json& r : Log())
    if (r.value("path", "") == path && (method.empty() || r.value("method", "") == method)) ++n;
  return n;
}

// "" until the recorder has run once, since the file does not exist before then.
std::string E2eTest::OpenedUrls() const { return ReadFile(opened); }

// Uses EXPECT, so both checks are reported. The timeout should be the one the client was started
// with, or slow requests count as overlaps.
void E2eTest::ExpectAliveAndSequential(long readTimeoutMs) {
  EXPECT_TRUE(ClientRunning()) << "the client ended; status " << exitStatus;
  EXPECT_EQ(Overlaps(Log(), readTimeoutMs), "");
}

}  // namespace e2e
