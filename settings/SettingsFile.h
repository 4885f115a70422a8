#pragma once
// The settings file "res/config.ini" under the working folder: whether the member asked to be
// remembered and, if so, the e-mail, scrambled and Base64-encoded. Read by line position:
// line 2 is the flag, line 3 the e-mail. Lines end with CR LF.
#include <array>
#include <filesystem>
#include <optional>

#include "service/Cp1251.h"

namespace quendrix {

/** The first four lines as read at start-up (entries 0 to 3). */
using ConfigLines = std::array<Text, 4>;

/** dir + "/res/config.ini". */
std::filesystem::path SettingsPath(const std::filesystem::path& workingDir);

/**
 * Replaces the file with the remembered form (flag "1", the e-mail) or the not-remembered form
 * (flag "0"). Written to a temporary file and renamed over the old one, readable by its owner
 * only, so a crash or a full disk never leaves half a file. Never creates the folder.
 * Returns false on any failure; the old file is then untouched.
 */
bool WriteSettingsFile(const std::filesystem::path& file, bool remember, const Text& email);

struct SettingsRead {
  ConfigLines lines;  ///< entry 2 holds the decoded e-mail when entry 1 is "1"
  /** Whether the automatic sign-in is to start: entry 1 is exactly "1" and the e-mail decoded. */
  bool remembered() const { return lines[1] == "1"; }
  const Text& email() const { return lines[2]; }
};

/**
 * Reads the file. A missing or unreadable file gives empty lines. A flag "1" whose e-mail does not
 * decode turns into "0" with an empty e-mail.
 */
SettingsRead ReadSettingsFile(const std::filesystem::path& file);

/** Base64 (standard alphabet, "=" fill, one line). */
std::string Base64Encode(const Text& bytes);
/** Strict Base64 decoding; empty on anything malformed (an empty input decodes to an empty text). */
std::optional<Text> Base64Decode(const std::string& text);

}  // namespace quendrix
