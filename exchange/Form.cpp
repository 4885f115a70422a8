/*
 * Decodes a form body or query into an ordered list of name/value pairs, keeping duplicates. Parse
 * splits first and then decodes each name and value separately, so an encoded "%26" or "%3D" never
 * splits a field.
 */
#include "exchange/Form.h"

namespace quendrix::exchange {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Form::PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // "%" needs two hex digits after it. "%4" at the end or "%zz" is copied as is.
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

Form Form::Parse(std::string_view body) {
  Form form;
  while (!body.empty()) {
    size_t amp = body.find('&');
    std::string_view part = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    // Empty parts from "&&" or a trailing "&" add no field.
    if (part.empty()) continue;
    size_t eq = part.find('=');
    if (eq == std::string_view::npos)
      form.fields_.emplace_back(PercentDecode(part), std::string());
    else
      form.fields_.emplace_back(PercentDecode(part.substr(0, eq)), PercentDecode(part.substr(eq + 1)));
  }
  return form;
}

std::optional<std::string> Form::Get(std::string_view name) const {
  // Duplicates after the first are reachable only through Fields().
  for (const auto& [k, v] : fields_)
    if (k == name) return v;
  return std::nullopt;
}

}  // namespace quendrix::exchange
