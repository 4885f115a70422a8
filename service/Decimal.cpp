/*
 * Reads a reply field as a 32-bit signed decimal through std::from_chars and throws ProtocolError
 * for any other text.
 */
#include "service/Decimal.h"

#include <charconv>
#include <string>

#include "service/ProtocolError.h"

namespace quendrix {

int32_t ParseDecimal(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);  // from_chars takes "-" only
  int32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Empty text, "+" and "-" alone have nothing to read; because this is tested first,
  // digits.front() below is never read on an empty view.
  bool signOnly = digits.empty() || (digits.front() == '-' && digits.size() == 1);
  // This also refuses a doubled sign: "+-5" strips to "-5", which from_chars alone would accept.
  if (signOnly || ec != std::errc() || end != digits.data() + digits.size() || (digits.front() == '-' && text.front() == '+'))
    throw ProtocolError("not a decimal number: \"" + std::string(text) + "\"");
  return value;
}

}  // namespace quendrix
