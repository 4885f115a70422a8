#pragma once
// The rules of the exchange, apart from HTTP: who may sign in, which site a member gets next, when
// a visit counts and what it earns, complaints and stop lists. Inputs are the decoded essentials of
// a request; outputs are reply texts in windows-1251. Time comes from a Clock so tests can move it.
//
// Threads: any; every call is serialised by one mutex, so a rule sees and changes the store in one
// piece (e.g. two next-site requests of one session cannot both pass the interval check).
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "exchange/Clock.h"
#include "exchange/Store.h"
#include "service/Cp1251.h"

namespace quendrix::exchange {

struct RulesConfig {
  std::string signatureSalt;       ///< 22 characters; the no-site signature
  std::string siteSignatureSalt;   ///< the salt without its first character; the visit-report signature
  int loginLimitPerMinute = 5;     ///< sign-in attempts per remote address in any 60 s
  int64_t sessionTtlMs = 300'000;  ///< a session unused this long is dead
  int64_t limitIntervalMs = 1000;  ///< least time between two accepted next-site requests of a session
  std::string clientVersion = "1,5";
  std::string localBaseUrl;  ///< "http://127.0.0.1:<port>", prefixed to sites stored as a path
};

/** What the HTTP layer extracted from a request. */
struct ProtocolRequest {
  bool isPost = false;
  std::string body;       ///< raw form body
  std::string sessionId;  ///< the session cookie's value, or empty
  std::string remoteAddr;
};

struct ProtocolReply {
  Text body;
  std::string setSession;  ///< when not empty, the session id to hand back as a cookie
};

class Rules {
 public:
  static constexpr const char* kSessionCookie = "qsid";

  Rules(Store& store, Clock& clock, RulesConfig config);

  void SetLocalBaseUrl(std::string url);
  const RulesConfig& Config() const { return config_; }

  Text Version() const;
  ProtocolReply SignIn(const ProtocolRequest& req);
  Text Logout(const ProtocolRequest& req);
  Text NextSite(const ProtocolRequest& req);
  Text Complaint(const ProtocolRequest& req);
  Text AddToStopList(const ProtocolRequest& req);

  void SetLogoutHold(bool on) { logoutHold_ = on; }
  bool LogoutHold() const { return logoutHold_; }
  /** Ends every live session, as if they had all timed out. */
  void ExpireSessions();
  /** Forgets the sign-in attempts and next-site times that the limits count. */
  void ResetLimits();

  /** The absolute URL of a site (a stored path is served by this process). */
  std::string SiteUrl(const Site& site) const;
  /** Credits as the reply shows them: "12.5", "3", "0". */
  static std::string FormatCredits(double credits);
  /** Credits a visit earns by account type: 0.5, 1 or 4. */
  static double CreditsPerVisit(int accountType);
  /** Trimmed, lower-case (ASCII and Cyrillic) UTF-8 form of an e-mail or domain sent in windows-1251. */
  static std::string NormalizeName(const Text& cp1251);

 private:
  std::optional<Session> LiveSession(const std::string& id, int64_t now);
  Text SiteReply(const Member& member, const Site& site, const Visit& visit) const;

  Store& store_;
  Clock& clock_;
  RulesConfig config_;
  std::atomic<bool> logoutHold_{false};

  std::mutex mutex_;
  std::map<std::string, std::deque<int64_t>> loginAttempts_;  ///< remote address -> attempt times
  std::map<std::string, int64_t> lastNextSite_;               ///< session -> last accepted next-site time
};

}  // namespace quendrix::exchange
