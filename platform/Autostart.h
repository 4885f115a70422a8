#pragma once
// Starting the client with the desktop session: an XDG autostart entry for the running executable.
// Called on the GUI thread at start-up.
#include <filesystem>
#include <string>

namespace quendrix {

/** $XDG_CONFIG_HOME/autostart/quendrix.desktop, else ~/.config/autostart/quendrix.desktop; empty without a home. */
std::filesystem::path AutostartEntryPath();

/** The entry's text: runs `executable` with "-start" in `workingDir`. */
std::string AutostartEntry(const std::filesystem::path& executable, const std::filesystem::path& workingDir);

/**
 * Writes the entry afresh (so it follows a moved executable), creating the folder when needed.
 * False on any failure; the caller stays silent about it.
 */
bool WriteAutostartEntry(const std::filesystem::path& executable, const std::filesystem::path& workingDir);

/** The running executable's full path (empty when the system does not say). */
std::filesystem::path RunningExecutable();
/**
 * What the desktop session should start: the installed launcher that started us (QUENDRIX_LAUNCHER,
 * an absolute path to an executable file), so the member's data folder is prepared again; else
 * the running executable.
 */
std::filesystem::path AutostartProgram();

}  // namespace quendrix
