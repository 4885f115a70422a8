#pragma once
// The keyboard layouts the desktop has installed, and the user's own locale, as names. GUI thread
// (reads the display's properties).
#include <string>
#include <vector>

namespace quendrix {

/** XKB layout names in the desktop's order ("us", "ru", "de(nodeadkeys)"); empty when unknown. */
std::vector<std::string> InstalledKeyboardLayouts();

/** The user's locale name from the environment ("ru_RU.UTF-8"), whatever the GUI's own; may be "C". */
std::string UserLocaleName();

}  // namespace quendrix
