#pragma once
// The client's whole working state: one instance per process, owned by the main window and read
// and written by its handlers, the tray and the complaint dialog on the GUI thread only.
// Texts are windows-1251 byte strings. Lists are values (absent = std::nullopt), never pointers,
// so a continuation that runs after a reset finds them absent instead of dangling.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "service/Cp1251.h"
#include "service/FormFields.h"
#include "service/ReplyFields.h"
#include "service/ServiceConfig.h"
#include "settings/SettingsFile.h"

namespace quendrix {

struct ClientState {
  using Time = std::chrono::steady_clock::time_point;

  // Service and versions
  Text ServiceHost;
  Text ClientVersion;
  Text ServerVersion;

  // Settings file as read at start-up; entry 1 keeps the start-up flag for the whole process.
  quendrix::ConfigLines ConfigLines{};

  // Sign-in
  Text LoginEmail;
  std::optional<FormFields> LoginParams;
  Text LoginReply;
  std::optional<ReplyFields> LoginFields;
  Text UserId;
  int32_t LoggedIn = 0;
  Text MemberName;

  // Surf cycle
  int32_t StartDelay = 0;
  int32_t Countdown = 0;
  int32_t CountdownShown = 0;
  int32_t SurfStarted = 0;
  int32_t WaitState = 0;  ///< 0 none, 1 no sites, 2 no server, 3 no internet
  int32_t SessionDropped = 0;
  std::optional<FormFields> SiteParams;
  Text SiteReply;
  std::optional<ReplyFields> SiteFields;
  Text SignatureSource;
  Text SiteIdS, SiteIdU, SiteShwtU, SiteRzhmU;
  Text SitesVisited, CreditsEarned;
  Text AccountTypeName;
  Text AccountRatioText;
  Time LastProgressTime{};

  // Navigation of a site
  Text NavFlags;
  Text NavPostData;
  Text NavReferrer;
  Text SiteReferer;
  Text ExtraHeaders;

  // Complaints
  Text SiteDomain;
  Text ComplaintDomain;

  // Retry and closing timers' counters and random targets
  int32_t AutoLoginTicks = 0;
  int32_t ReloginTicks = 0;
  int32_t ReloginDelay = 0;
  int32_t RetryWaitTicks = 0;
  int32_t CloseTicks = 0;
  int32_t CloseDelay = 0;
  int32_t LogoutTicks = 0;
  int32_t LogoutRetryTicks = 0;

  // Closing
  int32_t ExitMode = 0;  ///< 0 close refused, 1 exit asked by the member, 2 exit for an update; never reset
  int32_t CloseConfirmed = 0;

  /** SiteParams := the no-site form: "ph=" over UserId + salt, then "id_s=0". */
  void SetNoSiteParams(const ServiceConfig& config);
  /** SiteParams := the visit report of the site shown last: "ph=" over UserId + SiteIdS + site salt, then id_s, id_u, shwt_u, rzhm_u. */
  void SetVisitReportParams(const ServiceConfig& config);

  /** The values the main window's creation sets (everything else keeps its process-start value). */
  void Create(const ServiceConfig& config);

  /**
   * The state part of the reset after a logout: lists released, session values cleared, counters
   * zeroed, Countdown back to StartDelay. Keeps LoginEmail, MemberName, AccountRatioText, the four
   * echo values, LastProgressTime, ConfigLines and ExitMode. Returns SessionDropped as it was
   * (the reset then clears it), so the caller knows whether to sign in again.
   */
  bool ResetSession();
};

}  // namespace quendrix
