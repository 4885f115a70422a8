#pragma once
// The language settings the browser engine gets at each sign-in: the user's locale tag and the
// accepted-languages list built from the installed keyboard layouts. No GUI; unit-tested.
#include <string>
#include <string_view>
#include <vector>

namespace quendrix {

/** Language and country of a keyboard layout or a locale ("ru", "RU"); empty where unknown. */
struct LanguageCountry {
  std::string language;
  std::string country;
};

/** The list given when no keyboard layout is known. */
inline constexpr const char* kDefaultAcceptLanguages = "ru-ru, ru, en-gb, en";
/** At most this many layouts contribute to the list. */
inline constexpr size_t kMaxLayouts = 10;

/**
 * "language-country, language, " for each of the first ten layouts, in their order, duplicates
 * kept, the trailing ", " included; kDefaultAcceptLanguages when there is none.
 */
std::string AcceptLanguagesFor(const std::vector<LanguageCountry>& layouts);

/** "language-country" when both are known, else "ru-Ru". */
std::string LocaleTagFor(const LanguageCountry& locale);

/** The entries of an accepted-languages list, as the engine takes them; empty and "-" entries dropped. */
std::vector<std::string> PreferredLanguagesOf(std::string_view acceptLanguages);

/** Language and country of an XKB layout name such as "ru", "us" or "de(nodeadkeys)"; empty when unknown. */
LanguageCountry LanguageOfXkbLayout(std::string_view layout);

/** Language and country of a POSIX locale name such as "ru_RU.UTF-8"; empty for "C" or "POSIX". */
LanguageCountry LanguageOfLocaleName(std::string_view name);

}  // namespace quendrix
