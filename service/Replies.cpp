/*
 * Turns the service's reply bodies into outcomes. The Classify functions look for marker words in
 * a fixed priority order. The read helpers take typed values from split fields, and ParseDecimal
 * or ReplyFields::At throw ProtocolError when a field is missing or not a number.
 */
#include "service/Replies.h"

#include "service/Decimal.h"

namespace quendrix {
namespace {

bool Has(std::string_view body, std::string_view word) { return body.find(word) != std::string_view::npos; }

}  // namespace

LoginWord ClassifyLogin(std::string_view body) {
  // The order decides when a body holds several words: one with both "logged_true" and
  // "logged_limit" is LoggedTrue.
  if (Has(body, "logged_true")) return LoginWord::LoggedTrue;
  if (Has(body, "logged_limit")) return LoginWord::LoggedLimit;
  if (Has(body, "logged_already")) return LoginWord::LoggedAlready;
  return LoginWord::Other;
}

std::optional<LoginSuccess> ReadLoginSuccess(const ReplyFields& fields) {
  const Text& id = fields.At(1);
  // The empty test comes first because ParseDecimal throws on empty text; "0" or "-3" give no
  // success, and "abc" throws.
  if (id.empty() || ParseDecimal(id) <= 0) return std::nullopt;
  // The id is kept as the text received, so "007" stays "007".
  return LoginSuccess{id, fields.At(2)};
}

LogoutWord ClassifyLogout(std::string_view body) {
  if (Has(body, "logout_true")) return LogoutWord::LogoutTrue;
  // A body with both "logout_true" and "logged_limit" is LogoutTrue, so LogoutAccepted takes it as
  // closed.
  if (Has(body, "logged_limit")) return LogoutWord::LoggedLimit;
  return LogoutWord::Other;
}

SiteWord ClassifySite(std::string_view body) {
  // The array order is the priority: a body holding both "OKEY_START_SURF" and "ERROR_LIMIT" is
  // StartSurf.
  static const std::pair<std::string_view, SiteWord> kOrder[] = {
      {"OKEY_START_SURF", SiteWord::StartSurf},    {"ERROR_NO_SITE", SiteWord::NoSite},
      {"ERROR_NO_GET_POST", SiteWord::NoGetPost},  {"ERROR_NO_POST", SiteWord::NoPost},
      {"ERROR_NO_LOGIN", SiteWord::NoLogin},       {"ERROR_NO_TIME", SiteWord::NoTime},
      {"ERROR_LIMIT", SiteWord::Limit},
  };
  for (const auto& [word, result] : kOrder)
    if (Has(body, word)) return result;
  return SiteWord::Other;
}

SiteBranch BranchFor(SiteWord word) {
  switch (word) {
    case SiteWord::StartSurf: return SiteBranch::ShowSite;
    case SiteWord::NoSite: return SiteBranch::NoSites;
    case SiteWord::Limit: return SiteBranch::ShortRetry;
    // NoGetPost, NoPost, NoLogin, NoTime and Other all end here.
    default: return SiteBranch::Refused;
  }
}

int32_t SiteReply::Seconds() const {
  int32_t seconds = ParseDecimal(SecondsText());
  // Zero or a negative number gives the default, so "0" and "-5" both yield 30.
  return seconds < 1 ? 30 : seconds;
}

Text ExtraHeadersFor(const Text& referer, bool emptyReferer) {
  // The empty-referer flag wins even when field 13 names a page; each header line ends in CR LF.
  if (emptyReferer) return "Referer: \r\n";
  if (referer != "0") return "Referer: " + referer + "\r\n";
  return Text();
}

std::optional<AccountType> AccountTypeFor(const Text& field3) {
  if (field3 == "0")
    return AccountType{Utf8ToCp1251("Вебмастер"), Utf8ToCp1251("Соотношение: 0.5:1 - 0.5 кредита за 1 посещение"), 380};
  if (field3 == "1")
    return AccountType{Utf8ToCp1251("Pro Аккаунт"), Utf8ToCp1251("Соотношение: 1:1 - 1 кредита за 1 посещение"), 360};
  if (field3 == "2")
    return AccountType{Utf8ToCp1251("VIP Аккаунт"), Utf8ToCp1251("Соотношение: 4:1 - 4 кредита за 1 посещение"), 360};
  return std::nullopt;
}

}  // namespace quendrix
