#include "platform/Autostart.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace quendrix {
namespace {

// A desktop-entry string value: backslash, newline, tab and CR are escaped.
std::string EscapeValue(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// One quoted argument of Exec: inside the quotes ", `, $ and \ take a backslash; % is doubled.
// The result is then a string value, escaped once more by EscapeValue.
std::string QuoteExecArgument(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::filesystem::path AutostartEntryPath() {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::filesystem::path(home) / ".config";
  } else {
    return {};
  }
  return config / "autostart" / "quendrix.desktop";
}

std::string AutostartEntry(const std::filesystem::path& executable, const std::filesystem::path& workingDir) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quendrix\n"
         "Exec=" + EscapeValue(QuoteExecArgument(executable.string()) + " -start") + "\n"
         "Path=" + EscapeValue(workingDir.string()) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool WriteAutostartEntry(const std::filesystem::path& executable, const std::filesystem::path& workingDir) {
  const auto path = AutostartEntryPath();
  if (path.empty() || executable.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return false;
  // Written beside and renamed over, so a session starting meanwhile never reads half an entry.
  auto temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << AutostartEntry(executable, workingDir);
    out.close();
    if (!out) {
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::filesystem::rename(temp, path, ec);
  if (!ec) return true;
  std::filesystem::remove(temp, ec);
  return false;
}

std::filesystem::path RunningExecutable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path{} : path;
}

std::filesystem::path AutostartProgram() {
  const char* launcher = std::getenv("QUENDRIX_LAUNCHER");
  if (launcher && launcher[0] == '/' && access(launcher, X_OK) == 0) return launcher;
  return RunningExecutable();
}

}  // namespace quendrix
