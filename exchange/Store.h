#pragma once
// The exchange's storage: members, sites, sessions, visits, complaints and stop lists in one SQLite
// database. One connection guarded by a mutex, so any thread may call any method; every statement
// binds its values (nothing from a request is ever spliced into SQL).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace quendrix::exchange {

/** Texts in the store are UTF-8; the protocol layer converts to and from windows-1251. */
struct Member {
  int64_t id = 0;
  std::string email;
  std::string name;
  int type = 0;  ///< 0 webmaster, 1 pro, 2 vip
  int64_t visits = 0;
  double credits = 0;
  std::string userAgent;
};

struct Site {
  int64_t id = 0;
  std::string url;  ///< absolute URL, or a path ("/demo/...") served by this process
  std::string domain;
  std::string caption;
  int seconds = 10;
  std::string referer;  ///< empty: none
  bool emptyReferer = false;
  int64_t owner = 0;  ///< member id; 0 for the service's own demo sites
  int64_t credits = 0;
  bool active = true;
};

struct Session {
  std::string id;
  int64_t member = 0;
  int64_t createdMs = 0;
  int64_t lastMs = 0;
  std::optional<int64_t> endedMs;
};

struct Visit {
  int64_t id = 0;
  std::string session;
  int64_t member = 0;
  int64_t site = 0;
  int seconds = 0;
  std::string token;
  int64_t issuedMs = 0;
  std::optional<int64_t> reportedMs;
  std::string state;  ///< "shown", "credited" or "abandoned"
};

struct Complaint {
  int64_t id = 0;
  int64_t member = 0;
  std::string domain;
  int type = 0;
  int64_t timeMs = 0;
};

struct StopEntry {
  int64_t member = 0;
  std::string domain;
  int64_t timeMs = 0;
};

class Store {
 public:
  /** Opens (creating if needed) the database at `path` (":memory:" works). Throws std::runtime_error. */
  explicit Store(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  bool HasMembers();

  int64_t AddMember(const Member& m);
  std::optional<Member> MemberByEmail(const std::string& email);
  std::optional<Member> MemberById(int64_t id);
  std::vector<Member> Members();

  /** Inserts when site.id is 0, else updates that site; returns the id. */
  int64_t SaveSite(const Site& site);
  std::optional<Site> SiteById(int64_t id);
  std::vector<Site> Sites();
  void DeactivateAllSites();
  /** The site to show next: active, not the member's own, with credits, not on the member's stop list,
      least recently shown to that member first. */
  std::optional<Site> NextSiteFor(int64_t member);

  void CreateSession(const std::string& id, int64_t member, int64_t nowMs);
  std::optional<Session> SessionById(const std::string& id);
  void TouchSession(const std::string& id, int64_t nowMs);
  void EndSession(const std::string& id, int64_t nowMs);
  /** Sessions of the member not ended and used within the last ttlMs. */
  std::vector<Session> LiveSessionsOf(int64_t member, int64_t nowMs, int64_t ttlMs);
  void EndAllSessions(int64_t nowMs);

  int64_t AddVisit(const Visit& v);
  /** The session's visit still waiting for its report, if any. */
  std::optional<Visit> OpenVisit(const std::string& session);
  void AbandonOpenVisits(const std::string& session);
  /** In one transaction: the visit credited at nowMs, the member's visits +1 and credits +amount,
      the site's credits -1. */
  void CreditVisit(const Visit& v, int64_t nowMs, double amount);
  std::vector<Visit> Visits();

  void AddComplaint(int64_t member, const std::string& domain, int type, int64_t nowMs);
  std::vector<Complaint> Complaints();
  void AddStop(int64_t member, const std::string& domain, int64_t nowMs);
  std::vector<StopEntry> StopList();

 private:
  class Statement;
  void Exec(const char* sql);

  std::recursive_mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace quendrix::exchange
