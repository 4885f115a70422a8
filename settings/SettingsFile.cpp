/*
 * Writes the remember-me setting in one step: the whole text is built in memory, written to a
 * temporary file beside the target, synced, and then renamed over the target. Reading splits out
 * up to four lines. When the flag line is "1", the third line is Base64-decoded with a strict
 * check done here and then unscrambled.
 */
#include "settings/SettingsFile.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "settings/Scrambler.h"

namespace quendrix {

std::filesystem::path SettingsPath(const std::filesystem::path& workingDir) { return workingDir / "res" / "config.ini"; }

std::string Base64Encode(const Text& bytes) {
  // Allows 4 characters per started 3-byte group plus one for the terminating NUL that
  // EVP_EncodeBlock writes. For example, 5 bytes need 4*((5+2)/3)+1 = 9, and the result is cut
  // back to 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : n);
  return out;
}

std::optional<Text> Base64Decode(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (c == '=') {
      // For example, "QQ=A" fails on the "A" that follows a fill character, and "Q=QQ" fails
      // because its "=" is not in the last two places.
      if (i + 2 < text.size()) return std::nullopt;  // fill only in the last two places
      ++pad;
    } else if (!alpha || pad > 0) {
      return std::nullopt;
    }
  }
  if (text.empty()) return Text();
  Text out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0 || static_cast<size_t>(n) < pad) return std::nullopt;
  // For example, "QQ==" decodes into a 3-byte buffer, and with pad 2 it leaves 1 byte.
  out.resize(n - pad);  // EVP_DecodeBlock counts the fill as zero bytes
  return out;
}

bool WriteSettingsFile(const std::filesystem::path& file, bool remember, const Text& email) {
  // The remembered form yields four lines (the last one empty); the other form yields two.
  Text content = remember ? "[Options]\r\n1\r\n" + Base64Encode(ScrambleText(email)) + "\r\n\r\n" : "[Options]\r\n0\r\n";
  // The temporary file sits in the target's folder so that the rename stays on one file system.
  std::string tmp = file.string() + ".XXXXXX";
  int fd = mkstemp(tmp.data());  // owner-only (0600) from the start
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < content.size();) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  // close always runs, even after a failed write or fsync, so the descriptor is never left open.
  ok = (close(fd) == 0) && ok;
  ok = ok && std::rename(tmp.c_str(), file.c_str()) == 0;
  // rename is the last step, so on any failure only the temporary file is removed and the target
  // is untouched.
  if (!ok) unlink(tmp.c_str());
  return ok;
}

SettingsRead ReadSettingsFile(const std::filesystem::path& file) {
  SettingsRead result;
  std::ifstream in(file, std::ios::binary);
  if (!in) return result;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return result;

  // Lines end at CR LF, a lone CR or a lone LF.
  size_t line = 0, pos = 0;
  // At most four lines are taken and anything after them is ignored. Lines the file does not have
  // stay empty.
  while (line < result.lines.size() && pos < data.size()) {
    size_t end = data.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = data.size();
    result.lines[line++] = data.substr(pos, end - pos);
    pos = end;
    if (pos < data.size() && data[pos] == '\r') {
      ++pos;
      if (pos < data.size() && data[pos] == '\n') ++pos;
    } else if (pos < data.size()) {
      ++pos;
    }
  }
  // Any flag other than exactly "1" returns the lines as read, without decoding the third line.
  if (result.lines[1] != "1") return result;

  std::optional<Text> scrambled = Base64Decode(result.lines[2]);
  if (!scrambled) {
    // Downgrading the flag makes remembered() false, so no automatic sign-in starts with an
    // undecoded e-mail.
    result.lines[1] = "0";
    result.lines[2].clear();
    return result;
  }
  result.lines[2] = UnscrambleText(*scrambled);
  return result;
}

}  // namespace quendrix
