// Any bytes as the settings file; a remembered e-mail must survive being written and read back.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzCheck.h"
#include "settings/Scrambler.h"
#include "settings/SettingsFile.h"

using namespace quendrix;
namespace fs = std::filesystem;

namespace {

// Files named after the process, on tmpfs when there is one (each input is written and fsynced),
// removed after every input: libFuzzer leaves without running exit handlers.
fs::path ScratchFile(const char* role) {
  static const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  return base / ("quendrix-fuzz-settings-" + std::to_string(getpid()) + "-" + role + ".ini");
}

bool HasLineEnd(const Text& text) { return text.find_first_of("\r\n") != Text::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::Bytes(data, size);
  const fs::path file = ScratchFile("read");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
  }

  SettingsRead read = ReadSettingsFile(file);
  FUZZ_CHECK(!HasLineEnd(read.lines[0]) && !HasLineEnd(read.lines[1]) && !HasLineEnd(read.lines[3]));
  if (read.remembered()) {
    const Text email = read.email();
    const fs::path again = ScratchFile("again");
    FUZZ_CHECK(WriteSettingsFile(again, true, email));
    SettingsRead back = ReadSettingsFile(again);
    FUZZ_CHECK(back.remembered());
    FUZZ_CHECK(back.email() == email);
    fs::remove(again);
  }
  fs::remove(file);

  // The two codecs under the file, on the raw bytes.
  const Text raw(bytes);
  std::optional<Text> decoded = Base64Decode(Base64Encode(raw));
  FUZZ_CHECK(decoded && *decoded == raw);
  FUZZ_CHECK(UnscrambleText(ScrambleText(raw)) == raw);
  if (std::optional<Text> strict = Base64Decode(raw)) FUZZ_CHECK(Base64Encode(*strict).size() == raw.size());
  return 0;
}
