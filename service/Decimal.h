#pragma once
// Reading a decimal field of a reply.
#include <cstdint>
#include <string_view>

namespace quendrix {

/**
 * The text as a 32-bit signed decimal: an optional sign and digits, nothing else (no blanks).
 * Throws ProtocolError for anything that is not such a number, an empty text and overflow included.
 */
int32_t ParseDecimal(std::string_view text);

}  // namespace quendrix
