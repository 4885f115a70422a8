// The platform pieces of the shell: single-instance lock, autostart entry, page addresses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/Autostart.h"
#include "platform/OpenUrl.h"
#include "platform/SingleInstance.h"
#include "tests/gui/GuiTest.h"

namespace guitest {
namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, so a
// comparison against expected text fails instead of throwing.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lock path is XDG_RUNTIME_DIR joined with the name when that variable holds a value;
// otherwise it is a per-user folder under /tmp, for example /tmp/quendrix-1000/quendrix_2013 for
// uid 1000.
TEST(SingleInstance, LockLivesInTheRuntimeFolderElseInAPrivateTmpFolder) {
  {
    // Kept inside its own block so the loop below starts from its own setting of the variable.
    EnvVar runtime("XDG_RUNTIME_DIR", "/run/user/1234");
    EXPECT_EQ(quendrix::SingleInstanceLockPath("quendrix_2013"), "/run/user/1234/quendrix_2013");
  }
  // An unset variable and an empty one must both fall back to the /tmp folder.
  for (const std::optional<std::string>& unset : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    EnvVar runtime("XDG_RUNTIME_DIR", unset);
    EXPECT_EQ(quendrix::SingleInstanceLockPath("quendrix_2013"),
              std::filesystem::path("/tmp/quendrix-" + std::to_string(getuid())) / "quendrix_2013");
  }
}

// The first holder is a forked child because the lock is expected to end with its process; two
// pipes order the steps between the processes.
TEST(SingleInstance, ASecondHolderIsToldAndTheLockEndsWithItsProcess) {
  TempFolder runtime;
  EnvVar var("XDG_RUNTIME_DIR", runtime.path().string());
  // The ready pipe carries the child's one-byte answer to the parent; the release pipe keeps the
  // child, and so its lock, alive until the parent has made its checks.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Sent as 'y' or 'n' so the parent can check the child's result.
    const char first = quendrix::AnotherInstanceRunning("quendrix_2013") ? 'y' : 'n';
    (void)!write(ready[1], &first, 1);
    char c;
    (void)!read(release[0], &c, 1);
    // _exit leaves the child without running the test program's exit handlers and destructors,
    // which belong to the parent's copy.
    _exit(0);
  }
  char first = 0;
  // Blocking here guarantees that the child has taken the lock before the parent asks.
  ASSERT_EQ(read(ready[0], &first, 1), 1);
  EXPECT_EQ(first, 'n');
  // While the first holder lives, every later one is told, and nothing changes for the first.
  EXPECT_TRUE(quendrix::AnotherInstanceRunning("quendrix_2013"));
  // Asked a second time to show that being told does not take over or disturb the first holder's
  // lock.
  EXPECT_TRUE(quendrix::AnotherInstanceRunning("quendrix_2013"));
  // Another name (another user's or session's lock) is free.
  EXPECT_FALSE(quendrix::AnotherInstanceRunning("another_name"));
  (void)!write(release[1], "x", 1);
  int status = 0;
  // Waiting for the child to be reaped makes sure its process has ended before the lock is checked
  // as free.
  waitpid(child, &status, 0);
  // The first has ended (however it ended): the next start is the first again.
  EXPECT_FALSE(quendrix::AnotherInstanceRunning("quendrix_2013"));
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// When the lock cannot be placed, the answer is "no other instance", so the client still starts.
TEST(SingleInstance, AnUnusableFolderLetsTheClientRun) {
  EnvVar runtime("XDG_RUNTIME_DIR", "/nonexistent/folder");
  EXPECT_FALSE(quendrix::AnotherInstanceRunning("quendrix_2013"));
}

// The Exec and Path values hold the exact text expected in the file, escapes included.
struct EntryCase {
  const char* executable;
  const char* workingDir;
  const char* exec;  ///< the Exec line as it must stand in the file
  const char* path;  ///< the Path line
};

class AutostartEntry : public testing::TestWithParam<EntryCase> {};

// The entry must match byte for byte, in this order of keys.
TEST_P(AutostartEntry, RunsTheExecutableWithStartInTheWorkingFolder) {
  const EntryCase& c = GetParam();
  const std::string entry = quendrix::AutostartEntry(c.executable, c.workingDir);
  EXPECT_EQ(entry,
            std::string("[Desktop Entry]\nType=Application\nName=Quendrix\n") + "Exec=" + c.exec + "\n" + "Path=" +
                c.path + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

// The executable is always quoted in Exec. Traced for the third case, each quote, dollar sign and
// backtick gets two backslashes and "%u" becomes "%%u". In the fourth case one backslash becomes
// four in Exec but only two in Path.
INSTANTIATE_TEST_SUITE_P(
    Paths, AutostartEntry,
    testing::Values(EntryCase{"/opt/quendrix/quendrix", "/home/m/.local/share/quendrix",
                              "\"/opt/quendrix/quendrix\" -start", "/home/m/.local/share/quendrix"},
                    EntryCase{"/home/m/my apps/quendrix", "/home/m/my data", "\"/home/m/my apps/quendrix\" -start",
                              "/home/m/my data"},
                    // Characters the desktop's launcher would read as its own.
                    EntryCase{"/a/\"q\"$HOME`x`%u/quendrix", "/w", R"("/a/\\"q\\"\\$HOME\\`x\\`%%u/quendrix" -start)",
                              "/w"},
                    EntryCase{"/a\\b/quendrix", "/w\\v", R"("/a\\\\b/quendrix" -start)", R"(/w\\v)"},
                    EntryCase{"/a/Кириллица/quendrix", "/дом", "\"/a/Кириллица/quendrix\" -start", "/дом"}));

// Writing twice must leave only the second entry and no other file in the folder, so a moved
// executable is picked up at the next start.
TEST(Autostart, EntryIsWrittenUnderTheConfigFolderAndRewrittenAtEveryStart) {
  TempFolder home;
  EnvVar homeVar("HOME", home.path().string());
  // With XDG_CONFIG_HOME unset, the entry goes under HOME/.config.
  EnvVar config("XDG_CONFIG_HOME", std::nullopt);
  const auto entry = home.path() / ".config" / "autostart" / "quendrix.desktop";
  EXPECT_EQ(quendrix::AutostartEntryPath(), entry);
  ASSERT_TRUE(quendrix::WriteAutostartEntry("/old/place/quendrix", "/w"));
  ASSERT_TRUE(quendrix::WriteAutostartEntry("/new/place/quendrix", "/w"));
  EXPECT_EQ(ReadFile(entry), quendrix::AutostartEntry("/new/place/quendrix", "/w"));
  // Exactly one directory entry, so no temporary or older file is left next to the entry.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry.parent_path()), {}), 1);

  // An absolute XDG_CONFIG_HOME replaces HOME/.config.
  EnvVar xdg("XDG_CONFIG_HOME", (home.path() / "cfg").string());
  EXPECT_EQ(quendrix::AutostartEntryPath(), home.path() / "cfg" / "autostart" / "quendrix.desktop");
  // A relative value falls back to the HOME/.config path.
  EnvVar relative("XDG_CONFIG_HOME", "relative/cfg");  // not absolute: ignored
  EXPECT_EQ(quendrix::AutostartEntryPath(), entry);
}

// A plain file named "autostart" blocks the folder; the write must report false and leave that
// file's contents as they were.
TEST(Autostart, AFailureIsReportedAndLeavesNothingBehind) {
  TempFolder home;
  EnvVar homeVar("HOME", home.path().string());
  EnvVar config("XDG_CONFIG_HOME", std::nullopt);
  // "autostart" is a file, not a folder.
  std::filesystem::create_directories(home.path() / ".config");
  std::ofstream(home.path() / ".config" / "autostart") << "x";
  EXPECT_FALSE(quendrix::WriteAutostartEntry("/q/quendrix", "/w"));
  EXPECT_EQ(ReadFile(home.path() / ".config" / "autostart"), "x");
  // With HOME unset and no XDG_CONFIG_HOME there is no place for the entry, so the write reports
  // false.
  EnvVar noHome("HOME", std::nullopt);
  EXPECT_FALSE(quendrix::WriteAutostartEntry("/q/quendrix", "/w"));
}

// Only http and https count, in any letter case, and only with something after "://". Any space or
// newline makes the address invalid, so no extra argument can ride along to the browser.
TEST(OpenUrl, OnlyWebAddressesGoToTheBrowser) {
  struct Case {
    const char* url;
    bool web;
  };
  for (const Case& c : {Case{"http://127.0.0.1:8095/promo/", true}, Case{"https://example.com/", true},
                        Case{"HTTP://EXAMPLE.COM/", true}, Case{"http://", false}, Case{"file:///etc/passwd", false},
                        Case{"javascript:alert(1)", false}, Case{"ftp://x/", false}, Case{"", false},
                        Case{"http://x/ a", false}, Case{"http://x/\n--new", false}, Case{"/local/path", false}}) {
    EXPECT_EQ(quendrix::IsWebUrl(c.url), c.web) << c.url;
  }
  // A non-web address is refused before any browser is started.
  EXPECT_FALSE(quendrix::OpenUrl("file:///etc/passwd"));
}

}  // namespace
}  // namespace guitest
