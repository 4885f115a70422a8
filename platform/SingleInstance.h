#pragma once
// Keeps a second copy of the client from running beside the first, per user and per login.
// Called once on the GUI thread at start-up, before any window exists.
#include <filesystem>
#include <string>

namespace quendrix {

/** Where the lock for `name` lives: $XDG_RUNTIME_DIR/name, else /tmp/quendrix-<uid>/name. */
std::filesystem::path SingleInstanceLockPath(const std::string& name);

/**
 * Takes the lock named `name` and holds it for the rest of the process; the system releases it
 * when the process ends, however it ends. True only when another process holds the lock now;
 * any other failure (no folder, no file) lets this copy run as the first.
 */
bool AnotherInstanceRunning(const std::string& name);

}  // namespace quendrix
