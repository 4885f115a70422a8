#pragma once
// What the service's replies mean. Each reply is recognised by case-sensitive substring tests
// over the whole body, in a fixed order; the first word found decides.
#include <cstdint>
#include <optional>
#include <string_view>

#include "service/Cp1251.h"
#include "service/ReplyFields.h"

namespace quendrix {

// ---- sign-in ("/setautorize.php") ----

enum class LoginWord { LoggedTrue, LoggedLimit, LoggedAlready, Other };
LoginWord ClassifyLogin(std::string_view body);

/** What a "logged_true" reply carries when its member id is good. */
struct LoginSuccess {
  Text userId;     ///< field 1, a decimal above 0, as received
  Text userAgent;  ///< field 2
};

/**
 * Reads a "logged_true" reply. Empty when field 1 is empty or not above 0 (the service sent
 * no usable id). Throws ProtocolError when field 1 is missing or not a decimal, or field 2 is missing.
 */
std::optional<LoginSuccess> ReadLoginSuccess(const ReplyFields& fields);

// ---- logout ("/setautorize.php?action=logout") ----

enum class LogoutWord { LogoutTrue, LoggedLimit, Other };
LogoutWord ClassifyLogout(std::string_view body);
/** Whether the session may be taken as closed: everything but a bare "logged_limit". */
inline bool LogoutAccepted(LogoutWord word) { return word != LogoutWord::LoggedLimit; }

// ---- next site ----

enum class SiteWord { StartSurf, NoSite, NoGetPost, NoPost, NoLogin, NoTime, Limit, Other };
SiteWord ClassifySite(std::string_view body);

/** The branch of the surf cycle that a reply word takes. */
enum class SiteBranch { ShowSite, NoSites, Refused, ShortRetry };
SiteBranch BranchFor(SiteWord word);

/**
 * Typed access to the fields of a site reply. Each accessor reads its field when called and throws
 * ProtocolError when the reply lacks it, so a caller that reads step by step stops where the reply ends.
 */
class SiteReply {
 public:
  explicit SiteReply(const ReplyFields& fields) : fields_(fields) {}

  const Text& SitesVisited() const { return fields_.At(1); }
  const Text& MemberName() const { return fields_.At(2); }
  const Text& AccountType() const { return fields_.At(3); }
  const Text& CreditsEarned() const { return fields_.At(4); }
  const Text& Caption() const { return fields_.At(5); }
  const Text& SecondsText() const { return fields_.At(6); }
  /** Field 6 as the countdown: a value below 1 means 30. Throws when it is not a number. */
  int32_t Seconds() const;
  const Text& SiteId() const { return fields_.At(7); }
  const Text& Url() const { return fields_.At(8); }
  const Text& Domain() const { return fields_.At(9); }
  const Text& ShwtU() const { return fields_.At(10); }
  const Text& IdU() const { return fields_.At(11); }
  const Text& RzhmU() const { return fields_.At(12); }
  const Text& Referer() const { return fields_.At(13); }  ///< "0" for none
  bool EmptyReferer() const { return fields_.At(15) == "1"; }

 private:
  const ReplyFields& fields_;
};

/** The extra request headers of a site navigation, from fields 13 and 15. */
Text ExtraHeadersFor(const Text& referer, bool emptyReferer);

/** The account types of field 3: display name and ratio line (windows-1251), and the left edge of the "change" link. */
struct AccountType {
  Text name;
  Text ratioText;
  int linkLeft;
};
/** Empty for any value but "0", "1" and "2". */
std::optional<AccountType> AccountTypeFor(const Text& field3);

}  // namespace quendrix
