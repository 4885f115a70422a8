#pragma once
// Helpers of the GUI tests: event pumping, a prepared working folder, environment guards and
// external commands (xdotool). All on the GUI thread.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class wxWindow;

namespace guitest {

/** Runs the GUI thread's events until done() holds or `limit` has passed; returns done(). */
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

/** Runs the events that are pending now. */
void Flush();

/** Runs a shell command; its standard output with the last line break removed. */
std::string Shell(const std::string& command);

/** A fresh folder, removed with its content at the end. */
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/** Sets (or with nullopt unsets) an environment variable and restores it at the end. */
class EnvVar {
 public:
  EnvVar(std::string name, const std::optional<std::string>& value);
  ~EnvVar();
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

/**
 * What a client finds on a member's machine: a working folder with res/ (the blank page), its
 * own home and runtime folder. The environment points there while the object lives.
 */
class ClientFolder {
 public:
  ClientFolder();
  const std::filesystem::path& work() const { return work_; }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& runtime() const { return runtime_; }
  /** Writes res/config.ini as it stands. */
  void WriteSettings(const std::string& content) const;
  /** Writes res/config.ini remembering `emailUtf8`, as the sign-in does. */
  void RememberEmail(const std::string& emailUtf8) const;

 private:
  TempFolder root_;
  std::filesystem::path work_, home_, runtime_;
  EnvVar homeVar_, runtimeVar_, configVar_;
};

/**
 * Counts the map and unmap notices the display sends for a top-level window, after the toolkit
 * has handled each (the toolkit takes a late map notice for a show, so tests wait for them).
 */
class MapNotices {
 public:
  explicit MapNotices(wxWindow* window);
  int maps = 0;
  int unmaps = 0;
};

/** The X11 window of a shown top-level window (0 before it is realised). */
unsigned long XWindowOf(wxWindow* window);

std::filesystem::path SourceDir();
std::filesystem::path ClientBinary();

}  // namespace guitest
