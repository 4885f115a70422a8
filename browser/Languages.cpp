#include "browser/Languages.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace quendrix {
namespace {

struct LayoutEntry {
  const char* layout;
  const char* language;
  const char* country;
};

// XKB layout names are mostly country codes; the language spoken with each is data, not a rule.
constexpr LayoutEntry kLayouts[] = {
    {"us", "en", "US"}, {"gb", "en", "GB"}, {"ru", "ru", "RU"}, {"ua", "uk", "UA"}, {"by", "be", "BY"},
    {"kz", "kk", "KZ"}, {"de", "de", "DE"}, {"at", "de", "AT"}, {"ch", "de", "CH"}, {"fr", "fr", "FR"},
    {"be", "fr", "BE"}, {"ca", "fr", "CA"}, {"es", "es", "ES"}, {"latam", "es", "MX"}, {"it", "it", "IT"},
    {"pt", "pt", "PT"}, {"br", "pt", "BR"}, {"nl", "nl", "NL"}, {"pl", "pl", "PL"}, {"cz", "cs", "CZ"},
    {"sk", "sk", "SK"}, {"hu", "hu", "HU"}, {"ro", "ro", "RO"}, {"bg", "bg", "BG"}, {"rs", "sr", "RS"},
    {"hr", "hr", "HR"}, {"si", "sl", "SI"}, {"gr", "el", "GR"}, {"tr", "tr", "TR"}, {"se", "sv", "SE"},
    {"no", "nb", "NO"}, {"dk", "da", "DK"}, {"fi", "fi", "FI"}, {"ee", "et", "EE"}, {"lv", "lv", "LV"},
    {"lt", "lt", "LT"}, {"ge", "ka", "GE"}, {"am", "hy", "AM"}, {"az", "az", "AZ"}, {"uz", "uz", "UZ"},
    {"il", "he", "IL"}, {"ara", "ar", "SA"}, {"ir", "fa", "IR"}, {"in", "hi", "IN"}, {"jp", "ja", "JP"},
    {"cn", "zh", "CN"}, {"kr", "ko", "KR"}, {"th", "th", "TH"}, {"vn", "vi", "VN"}, {"tj", "tg", "TJ"},
    {"kg", "ky", "KG"}, {"md", "ro", "MD"}, {"mn", "mn", "MN"},
};

}  // namespace

std::string AcceptLanguagesFor(const std::vector<LanguageCountry>& layouts) {
  std::string out;
  const size_t n = std::min(layouts.size(), kMaxLayouts);
  for (size_t i = 0; i < n; ++i)
    out += layouts[i].language + "-" + layouts[i].country + ", " + layouts[i].language + ", ";
  return out.empty() ? kDefaultAcceptLanguages : out;
}

std::string LocaleTagFor(const LanguageCountry& locale) {
  if (locale.language.empty() || locale.country.empty()) return "ru-Ru";
  return locale.language + "-" + locale.country;
}

std::vector<std::string> PreferredLanguagesOf(std::string_view list) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view item = list.substr(pos, comma - pos);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty() && item != "-") out.emplace_back(item);
    pos = comma + 1;
  }
  return out;
}

LanguageCountry LanguageOfXkbLayout(std::string_view layout) {
  layout = layout.substr(0, layout.find('('));  // "de(nodeadkeys)": the variant does not matter
  for (const auto& e : kLayouts)
    if (layout == e.layout) return {e.language, e.country};
  return {};
}

LanguageCountry LanguageOfLocaleName(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  const size_t underscore = name.find('_');
  std::string language(name.substr(0, underscore));
  if (language.empty() || language == "C" || language == "POSIX") return {};
  std::string country = underscore == std::string_view::npos ? "" : std::string(name.substr(underscore + 1));
  return {language, country};
}

}  // namespace quendrix
