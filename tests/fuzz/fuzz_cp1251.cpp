// Both code-page crossings on any bytes: windows-1251 to UTF-8 and back is lossless but for the
// code page's one hole, and UTF-8 of any quality comes out as one byte per character at most.
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzCheck.h"
#include "service/Cp1251.h"

using namespace quendrix;

namespace {

// Characters in well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF); empty if not well-formed.
std::optional<size_t> Utf8Characters(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    uint32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (next & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    i += length;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::Bytes(data, size);

  const std::string utf8 = Cp1251ToUtf8(bytes);
  FUZZ_CHECK(Utf8Characters(utf8) == bytes.size());
  Text expected(bytes);
  for (char& c : expected)
    if (c == '\x98') c = '?';
  FUZZ_CHECK(Utf8ToCp1251(utf8) == expected);

  const Text cp1251 = Utf8ToCp1251(bytes);
  FUZZ_CHECK(cp1251.size() <= bytes.size());
  bool ascii = true;
  for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) FUZZ_CHECK(cp1251 == bytes);
  if (std::optional<size_t> characters = Utf8Characters(bytes)) FUZZ_CHECK(cp1251.size() == *characters);
  return 0;
}
