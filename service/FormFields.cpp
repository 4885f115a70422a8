/*
 * Builds a form POST body: Add stores raw "name=value" lines, and EncodeBody percent-encodes each
 * value in place, joins the lines with '&' and trims bytes up to space from both ends.
 */
#include "service/FormFields.h"

namespace quendrix {
namespace {

bool MustEscape(unsigned char b) {
  switch (b) {
    case ' ': case '#': case '%': case '*': case '<': case '>': case '[': case ']':
      return true;
    default:
      // Control bytes, space and every byte above 0x80 are escaped; '&', '=' and '+' are copied as
      // they are.
      return b < 0x21 || b > 0x80;
  }
}

}  // namespace

void FormFields::Add(const Text& name, const Text& value) { lines_.push_back(name + "=" + value); }

Text FormFields::EncodeValue(const Text& value) {
  static const char kHex[] = "0123456789ABCDEF";
  Text out;
  out.reserve(value.size() * 3);
  for (unsigned char b : value) {
    if (MustEscape(b)) {
      out += '%';
      // High nibble first: byte 0xE9 becomes "%E9".
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

Text FormFields::EncodeBody() {
  Text body;
  for (size_t i = 0; i < lines_.size(); ++i) {
    Text& line = lines_[i];
    size_t eq = line.find('=');
    // Only the text after the first '=' is encoded, and a line whose value is empty is left as it
    // is.
    if (eq != Text::npos && eq + 1 < line.size()) line = line.substr(0, eq + 1) + EncodeValue(line.substr(eq + 1));
    if (i > 0) body += '&';
    body += line;
  }
  size_t first = 0, last = body.size();
  while (first < last && static_cast<unsigned char>(body[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(body[last - 1]) <= 0x20) --last;
  return body.substr(first, last - first);
}

}  // namespace quendrix
