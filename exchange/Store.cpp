/*
 * Keeps the exchange's data in one SQLite file: members, sites, sessions, visits, complaints and
 * stop-list entries, with the schema created when absent at open. Each public method takes mutex_,
 * prepares a Statement, binds its values by position and steps it, so one call is one short unit
 * of work. Reads map columns by position through ReadMember, ReadSite and ReadVisit, whose indexes
 * must follow kMemberColumns, kSiteColumns and kVisitColumns. CreditVisit is the one method that
 * wraps several statements in a transaction.
 */
#include "exchange/Store.h"

#include <sqlite3.h>

#include <stdexcept>

namespace quendrix::exchange {

// A prepared statement with positional binding; finalised on scope exit.
class Store::Statement {
 public:
  // -1 makes SQLite read the SQL up to its terminating NUL; a failed prepare throws from the
  // constructor, so the destructor does not run for that object.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("SQL prepare failed: ") + sqlite3_errmsg(db));
  }
  // Runs on every exit path, including an exception thrown by Step after binding.
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement& Bind(int i, int v) { return Bind(i, static_cast<int64_t>(v)); }
  Statement& Bind(int i, double v) {
    sqlite3_bind_double(stmt_, i, v);
    return *this;
  }
  Statement& Bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text at bind time, so the string may go away before
    // Step; the explicit size also keeps embedded NUL bytes.
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // An empty optional binds SQL NULL rather than 0.
  Statement& Bind(int i, const std::optional<int64_t>& v) {
    if (v) return Bind(i, *v);
    sqlite3_bind_null(stmt_, i);
    return *this;
  }

  /** Advances; true while a row is available. */
  bool Step() {
    // Any other result, such as SQLITE_BUSY once the 5 s busy timeout has passed, throws with the
    // connection's message.
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("SQL step failed: ") + sqlite3_errmsg(db_));
  }
  // Steps to completion for statements whose rows, if any, are not needed.
  void Run() {
    while (Step()) {
    }
  }

  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  double Real(int col) const { return sqlite3_column_double(stmt_, col); }
  std::string Str(int col) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    // The byte count is read after the text pointer so it measures that text; a NULL column gives
    // an empty string.
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }
  std::optional<int64_t> OptInt(int col) const {
    // The type is checked first because Int would turn NULL into 0.
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
    return Int(col);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

namespace {

// IF NOT EXISTS lets the same schema run on every open without touching existing rows. ended_ms
// and reported_ms stay NULL until set, and the stoplist primary key on (member, domain) is what
// lets AddStop ignore repeats.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS members(
  id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE, name TEXT NOT NULL, type INTEGER NOT NULL,
  visits INTEGER NOT NULL DEFAULT 0, credits REAL NOT NULL DEFAULT 0, user_agent TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS sites(
  id INTEGER PRIMARY KEY, url TEXT NOT NULL, domain TEXT NOT NULL, caption TEXT NOT NULL,
  seconds INTEGER NOT NULL, referer TEXT NOT NULL DEFAULT '', empty_referer INTEGER NOT NULL DEFAULT 0,
  owner INTEGER NOT NULL DEFAULT 0, credits INTEGER NOT NULL DEFAULT 0, active INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS sessions(
  id TEXT PRIMARY KEY, member INTEGER NOT NULL, created_ms INTEGER NOT NULL, last_ms INTEGER NOT NULL,
  ended_ms INTEGER);
CREATE INDEX IF NOT EXISTS sessions_member ON sessions(member);
CREATE TABLE IF NOT EXISTS visits(
  id INTEGER PRIMARY KEY, session TEXT NOT NULL, member INTEGER NOT NULL, site INTEGER NOT NULL,
  seconds INTEGER NOT NULL, token TEXT NOT NULL, issued_ms INTEGER NOT NULL, reported_ms INTEGER,
  state TEXT NOT NULL DEFAULT 'shown');
CREATE INDEX IF NOT EXISTS visits_member_site ON visits(member, site);
CREATE INDEX IF NOT EXISTS visits_session ON visits(session, state);
CREATE TABLE IF NOT EXISTS complaints(
  id INTEGER PRIMARY KEY, member INTEGER NOT NULL, domain TEXT NOT NULL, type INTEGER NOT NULL,
  time_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS stoplist(
  member INTEGER NOT NULL, domain TEXT NOT NULL, time_ms INTEGER NOT NULL, PRIMARY KEY(member, domain));
)sql";

constexpr const char* kMemberColumns = "id, email, name, type, visits, credits, user_agent";
constexpr const char* kSiteColumns =
    "id, url, domain, caption, seconds, referer, empty_referer, owner, credits, active";
constexpr const char* kVisitColumns = "id, session, member, site, seconds, token, issued_ms, reported_ms, state";

// Positions follow kMemberColumns: 0 id, 1 email, 2 name, 3 type, 4 visits, 5 credits, 6
// user_agent.
template <class S>
Member ReadMember(const S& s) {
  return Member{s.Int(0), s.Str(1), s.Str(2), static_cast<int>(s.Int(3)), s.Int(4), s.Real(5), s.Str(6)};
}

template <class S>
Site ReadSite(const S& s) {
  // The integer flags empty_referer (6) and active (9) become bool by comparing with 0.
  return Site{s.Int(0), s.Str(1),      s.Str(2), s.Str(3), static_cast<int>(s.Int(4)),
              s.Str(5), s.Int(6) != 0, s.Int(7), s.Int(8), s.Int(9) != 0};
}

template <class S>
Visit ReadVisit(const S& s) {
  // reported_ms (7) goes through OptInt so an unreported visit reads as empty rather than 0.
  return Visit{s.Int(0), s.Str(1), s.Int(2),    s.Int(3), static_cast<int>(s.Int(4)),
               s.Str(5), s.Int(6), s.OptInt(7), s.Str(8)};
}

// Joins a statement head, a column list and a tail, e.g. "SELECT " + kSiteColumns + " FROM sites
// ORDER BY id".
std::string Sql(const char* head, const char* columns, const char* tail) { return std::string(head) + columns + tail; }

}  // namespace

Store::Store(const std::string& path) {
  // FULLMUTEX serialises use of the one connection inside SQLite; mutex_ also keeps each method's
  // prepare, bind and step together.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // A failed open may still return a handle that carries the message and must be closed; a null
    // handle means none could be allocated.
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open database " + path + ": " + msg);
  }
  // A statement waits up to 5000 ms for a lock held by another connection before failing with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db_, 5000);
  // WAL lets a reader (the sqlite3 shell, a test) look in while the service writes.
  Exec("PRAGMA journal_mode=WAL");
  // In WAL mode NORMAL skips the sync on each commit; a recent commit can be lost on power
  // failure, but the file stays consistent.
  Exec("PRAGMA synchronous=NORMAL");
  Exec(kSchema);
}

Store::~Store() { sqlite3_close(db_); }

// sqlite3_exec runs every statement in the text, which is how the multi-statement kSchema is
// applied. No lock is taken here; CreditVisit calls this while holding mutex_.
void Store::Exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error("SQL failed: " + msg);
  }
}

bool Store::HasMembers() {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT COUNT(*) FROM members");
  // COUNT(*) always yields one row; the Step result only guards the read.
  return s.Step() && s.Int(0) > 0;
}

int64_t Store::AddMember(const Member& m) {
  std::lock_guard lock(mutex_);
  Statement s(db_,
              "INSERT INTO members(email, name, type, visits, credits, user_agent) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  s.Bind(1, m.email).Bind(2, m.name).Bind(3, m.type).Bind(4, m.visits).Bind(5, m.credits).Bind(6, m.userAgent).Run();
  // Read under mutex_, so the rowid belongs to this insert rather than one from another thread.
  return sqlite3_last_insert_rowid(db_);
}

std::optional<Member> Store::MemberByEmail(const std::string& email) {
  std::lock_guard lock(mutex_);
  // Exact byte match, so a member is found only when stored in the trimmed, lower-case form
  // Rules::NormalizeName produces.
  Statement s(db_, Sql("SELECT ", kMemberColumns, " FROM members WHERE email = ?1").c_str());
  s.Bind(1, email);
  if (!s.Step()) return std::nullopt;
  return ReadMember(s);
}

std::optional<Member> Store::MemberById(int64_t id) {
  std::lock_guard lock(mutex_);
  Statement s(db_, Sql("SELECT ", kMemberColumns, " FROM members WHERE id = ?1").c_str());
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  return ReadMember(s);
}

std::vector<Member> Store::Members() {
  std::lock_guard lock(mutex_);
  Statement s(db_, Sql("SELECT ", kMemberColumns, " FROM members ORDER BY id").c_str());
  std::vector<Member> out;
  while (s.Step()) out.push_back(ReadMember(s));
  return out;
}

int64_t Store::SaveSite(const Site& site) {
  std::lock_guard lock(mutex_);
  // id 0 means a new site whose id SQLite chooses; any other id updates that row, and an id with
  // no row changes nothing yet is still returned.
  if (site.id == 0) {
    Statement s(db_,
                "INSERT INTO sites(url, domain, caption, seconds, referer, empty_referer, owner, credits, active) "
                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    s.Bind(1, site.url).Bind(2, site.domain).Bind(3, site.caption).Bind(4, site.seconds).Bind(5, site.referer);
    s.Bind(6, site.emptyReferer ? 1 : 0).Bind(7, site.owner).Bind(8, site.credits).Bind(9, site.active ? 1 : 0).Run();
    return sqlite3_last_insert_rowid(db_);
  }
  Statement s(db_,
              "UPDATE sites SET url = ?1, domain = ?2, caption = ?3, seconds = ?4, referer = ?5, empty_referer = ?6, "
              "owner = ?7, credits = ?8, active = ?9 WHERE id = ?10");
  s.Bind(1, site.url).Bind(2, site.domain).Bind(3, site.caption).Bind(4, site.seconds).Bind(5, site.referer);
  s.Bind(6, site.emptyReferer ? 1 : 0).Bind(7, site.owner).Bind(8, site.credits).Bind(9, site.active ? 1 : 0);
  s.Bind(10, site.id).Run();
  return site.id;
}

std::optional<Site> Store::SiteById(int64_t id) {
  std::lock_guard lock(mutex_);
  Statement s(db_, Sql("SELECT ", kSiteColumns, " FROM sites WHERE id = ?1").c_str());
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  return ReadSite(s);
}

std::vector<Site> Store::Sites() {
  std::lock_guard lock(mutex_);
  Statement s(db_, Sql("SELECT ", kSiteColumns, " FROM sites ORDER BY id").c_str());
  std::vector<Site> out;
  while (s.Step()) out.push_back(ReadSite(s));
  return out;
}

void Store::DeactivateAllSites() {
  std::lock_guard lock(mutex_);
  Statement(db_, "UPDATE sites SET active = 0").Run();
}

std::optional<Site> Store::NextSiteFor(int64_t member) {
  std::lock_guard lock(mutex_);
  // Fair rotation: the site this member saw longest ago (or never) comes first.
  Statement s(
      db_, Sql("SELECT ", kSiteColumns,
               " FROM sites WHERE active = 1 AND owner <> ?1 AND credits > 0"
               " AND lower(domain) NOT IN (SELECT domain FROM stoplist WHERE member = ?1)"
               " ORDER BY COALESCE((SELECT MAX(issued_ms) FROM visits v WHERE v.member = ?1 AND v.site = sites.id), 0),"
               " id LIMIT 1")
               .c_str());
  // ?1 serves all three places: the member never gets their own site, an inactive or credit-less
  // one, or a stop-listed domain. Sites never seen sort as 0, so a never-seen site 7 beats site 3
  // last issued at 5000, and ties go to the lower id.
  s.Bind(1, member);
  if (!s.Step()) return std::nullopt;
  return ReadSite(s);
}

void Store::CreateSession(const std::string& id, int64_t member, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  // created_ms and last_ms both start at nowMs and ended_ms stays NULL; a duplicate id breaks the
  // primary key and throws.
  Statement s(db_, "INSERT INTO sessions(id, member, created_ms, last_ms) VALUES(?1, ?2, ?3, ?3)");
  s.Bind(1, id).Bind(2, member).Bind(3, nowMs).Run();
}

std::optional<Session> Store::SessionById(const std::string& id) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT id, member, created_ms, last_ms, ended_ms FROM sessions WHERE id = ?1");
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  return Session{s.Str(0), s.Int(1), s.Int(2), s.Int(3), s.OptInt(4)};
}

void Store::TouchSession(const std::string& id, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  // Touching an ended session changes only last_ms; it stays ended.
  Statement(db_, "UPDATE sessions SET last_ms = ?2 WHERE id = ?1").Bind(1, id).Bind(2, nowMs).Run();
}

void Store::EndSession(const std::string& id, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  // The ended_ms IS NULL condition keeps the first end time when a session is ended twice.
  Statement(db_, "UPDATE sessions SET ended_ms = ?2 WHERE id = ?1 AND ended_ms IS NULL")
      .Bind(1, id)
      .Bind(2, nowMs)
      .Run();
}

std::vector<Session> Store::LiveSessionsOf(int64_t member, int64_t nowMs, int64_t ttlMs) {
  std::lock_guard lock(mutex_);
  Statement s(db_,
              "SELECT id, member, created_ms, last_ms, ended_ms FROM sessions "
              "WHERE member = ?1 AND ended_ms IS NULL AND last_ms > ?2");
  // Live means not ended and last_ms strictly after nowMs - ttlMs: at 400000 with a 300000 ms TTL,
  // a session touched at 100000 is dead and one touched at 100001 is live.
  s.Bind(1, member).Bind(2, nowMs - ttlMs);
  std::vector<Session> out;
  while (s.Step()) out.push_back(Session{s.Str(0), s.Int(1), s.Int(2), s.Int(3), s.OptInt(4)});
  return out;
}

void Store::EndAllSessions(int64_t nowMs) {
  std::lock_guard lock(mutex_);
  // Sets one end time on every open session; sessions already ended keep theirs.
  Statement(db_, "UPDATE sessions SET ended_ms = ?1 WHERE ended_ms IS NULL").Bind(1, nowMs).Run();
}

int64_t Store::AddVisit(const Visit& v) {
  std::lock_guard lock(mutex_);
  Statement s(db_,
              "INSERT INTO visits(session, member, site, seconds, token, issued_ms, state) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, 'shown')");
  // issued_ms starts the minimum-time window that NextSite checks; reported_ms stays NULL until
  // CreditVisit.
  s.Bind(1, v.session).Bind(2, v.member).Bind(3, v.site).Bind(4, v.seconds).Bind(5, v.token).Bind(6, v.issuedMs).Run();
  return sqlite3_last_insert_rowid(db_);
}

std::optional<Visit> Store::OpenVisit(const std::string& session) {
  std::lock_guard lock(mutex_);
  // Only the newest shown visit of the session is returned; older shown ones are ignored.
  Statement s(
      db_, Sql("SELECT ", kVisitColumns, " FROM visits WHERE session = ?1 AND state = 'shown' ORDER BY id DESC LIMIT 1")
               .c_str());
  s.Bind(1, session);
  if (!s.Step()) return std::nullopt;
  return ReadVisit(s);
}

void Store::AbandonOpenVisits(const std::string& session) {
  std::lock_guard lock(mutex_);
  // Every shown visit of the session changes at once; credited and abandoned visits keep their
  // state.
  Statement(db_, "UPDATE visits SET state = 'abandoned' WHERE session = ?1 AND state = 'shown'").Bind(1, session).Run();
}

void Store::CreditVisit(const Visit& v, int64_t nowMs, double amount) {
  std::lock_guard lock(mutex_);
  // BEGIN IMMEDIATE takes the write lock up front, so the three updates commit together or, on any
  // throw, are rolled back together.
  Exec("BEGIN IMMEDIATE");
  try {
    Statement(db_, "UPDATE visits SET state = 'credited', reported_ms = ?2 WHERE id = ?1")
        .Bind(1, v.id)
        .Bind(2, nowMs)
        .Run();
    Statement(db_, "UPDATE members SET visits = visits + 1, credits = credits + ?2 WHERE id = ?1")
        .Bind(1, v.member)
        .Bind(2, amount)
        .Run();
    // A site whose credits reach 0 is no longer offered by NextSiteFor.
    Statement(db_, "UPDATE sites SET credits = credits - 1 WHERE id = ?1").Bind(1, v.site).Run();
    Exec("COMMIT");
  } catch (...) {
    // ROLLBACK goes through sqlite3_exec directly instead of Exec, so a failing rollback cannot
    // throw over the exception being rethrown.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::vector<Visit> Store::Visits() {
  std::lock_guard lock(mutex_);
  Statement s(db_, Sql("SELECT ", kVisitColumns, " FROM visits ORDER BY id").c_str());
  std::vector<Visit> out;
  while (s.Step()) out.push_back(ReadVisit(s));
  return out;
}

void Store::AddComplaint(int64_t member, const std::string& domain, int type, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  Statement(db_, "INSERT INTO complaints(member, domain, type, time_ms) VALUES(?1, ?2, ?3, ?4)")
      .Bind(1, member)
      .Bind(2, domain)
      .Bind(3, type)
      .Bind(4, nowMs)
      .Run();
}

std::vector<Complaint> Store::Complaints() {
  std::lock_guard lock(mutex_);
  // Every complaint is kept, repeats included, in id order.
  Statement s(db_, "SELECT id, member, domain, type, time_ms FROM complaints ORDER BY id");
  std::vector<Complaint> out;
  while (s.Step()) out.push_back(Complaint{s.Int(0), s.Int(1), s.Str(2), static_cast<int>(s.Int(3)), s.Int(4)});
  return out;
}

void Store::AddStop(int64_t member, const std::string& domain, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  // OR IGNORE with the (member, domain) key turns a repeat into a no-op that keeps the first
  // time_ms.
  Statement(db_, "INSERT OR IGNORE INTO stoplist(member, domain, time_ms) VALUES(?1, ?2, ?3)")
      .Bind(1, member)
      .Bind(2, domain)
      .Bind(3, nowMs)
      .Run();
}

std::vector<StopEntry> Store::StopList() {
  std::lock_guard lock(mutex_);
  // Ordered by time, then member and domain, so entries from the same millisecond still come out
  // in a fixed order.
  Statement s(db_, "SELECT member, domain, time_ms FROM stoplist ORDER BY time_ms, member, domain");
  std::vector<StopEntry> out;
  while (s.Step()) out.push_back(StopEntry{s.Int(0), s.Str(1), s.Int(2)});
  return out;
}

}  // namespace quendrix::exchange
