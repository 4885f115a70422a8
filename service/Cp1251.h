#pragma once
// Texts of the client are byte strings in windows-1251, as the service sends and stores them.
// The GUI works in UTF-8; these two functions are the only crossing between the two.
#include <string>
#include <string_view>

namespace quendrix {

/** A byte string in windows-1251. */
using Text = std::string;

/** windows-1251 bytes to UTF-8. Every byte has a meaning except 0x98, which becomes U+FFFD. */
std::string Cp1251ToUtf8(std::string_view text);

/** UTF-8 to windows-1251. A character the code page lacks becomes '?'; invalid UTF-8 bytes too. */
Text Utf8ToCp1251(std::string_view utf8);

}  // namespace quendrix
