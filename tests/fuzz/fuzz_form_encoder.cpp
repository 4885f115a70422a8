// Form-field lists of any names and values, posted twice: each time every value must go out by the
// byte rule and decode back to what it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "service/FormFields.h"

using namespace quendrix;

namespace {

// The byte rule, written out apart from the encoder: these bytes go out as %XX, all others as they are.
bool Escaped(unsigned char b) {
  static const std::string_view kMarks = " #%*<>[]";
  return b < 0x21 || b > 0x80 || kMarks.find(static_cast<char>(b)) != std::string_view::npos;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is not what the encoder writes
}

Text Encode(const Text& value) {
  static const char kHex[] = "0123456789ABCDEF";
  Text out;
  for (unsigned char b : value) {
    if (Escaped(b))
      out += {'%', kHex[b >> 4], kHex[b & 15]};
    else
      out += static_cast<char>(b);
  }
  return out;
}

// Undoes one encoding; checks on the way that only copied bytes and well-formed escapes are there.
Text Decode(const Text& wire) {
  Text out;
  for (size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] != '%') {
      FUZZ_CHECK(!Escaped(static_cast<unsigned char>(wire[i])));
      out += wire[i];
      continue;
    }
    FUZZ_CHECK(i + 2 < wire.size());  // two digits follow every '%'
    int hi = HexDigit(wire[i + 1]), lo = HexDigit(wire[i + 2]);
    FUZZ_CHECK(hi >= 0 && lo >= 0);
    const auto byte = static_cast<unsigned char>(hi * 16 + lo);
    FUZZ_CHECK(Escaped(byte));  // nothing is escaped that the rule copies
    out += static_cast<char>(byte);
    i += 2;
  }
  return out;
}

Text Trim(const Text& text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20) --last;
  return text.substr(first, last - first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  FormFields form;
  std::vector<Text> prefixes, values;  // the line up to its first '=' and what follows, as added
  bool cleanNames = true;
  while (provider.remaining_bytes() > 0 && prefixes.size() < 64) {
    Text name = provider.ConsumeRandomLengthString(64);
    Text value = provider.ConsumeRandomLengthString(256);
    form.Add(name, value);
    Text line = name + "=" + value;
    size_t eq = line.find('=');
    prefixes.push_back(line.substr(0, eq + 1));
    values.push_back(line.substr(eq + 1));
    for (unsigned char b : name) cleanNames = cleanNames && b >= 0x21;
  }

  for (int round = 1; round <= 2; ++round) {
    Text body = form.EncodeBody();
    const std::vector<Text>& lines = form.Lines();
    FUZZ_CHECK(lines.size() == prefixes.size());
    Text joined;
    for (size_t i = 0; i < lines.size(); ++i) {
      Text wire = values[i];
      for (int r = 0; r < round; ++r) wire = Encode(wire);
      FUZZ_CHECK(lines[i] == prefixes[i] + wire);
      for (int r = 0; r < round; ++r) wire = Decode(wire);
      FUZZ_CHECK(wire == values[i]);
      joined += (i > 0 ? "&" : "") + lines[i];
    }
    FUZZ_CHECK(body == Trim(joined));
    if (cleanNames)
      for (unsigned char b : body) FUZZ_CHECK(b >= 0x21);
  }
  return 0;
}
