/*
 * Implements the exchange rules on top of Store: sign-in with a per-address attempt limit and one
 * live session per member, logout, handing out the next site and crediting a reported visit,
 * complaints and personal stop lists. Each public handler takes mutex_, reads the time once from
 * clock_ and then works through Store, so the in-memory limits and the store change together.
 * Replies are fixed reply words, '|'-separated field lists, or messages converted to windows-1251
 * by Cp. A session is live while not ended and touched less than sessionTtlMs ago.
 */
#include "exchange/Rules.h"

#include <sys/random.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "exchange/Form.h"
#include "service/Md5.h"

namespace quendrix::exchange {
namespace {

// Reply words the client looks for.
constexpr const char* kLoggedTrue = "logged_true";
constexpr const char* kLoggedLimit = "logged_limit";
constexpr const char* kLoggedAlready = "logged_already";
constexpr const char* kLogoutTrue = "logout_true";
constexpr const char* kOkeyStartSurf = "OKEY_START_SURF";
constexpr const char* kErrorNoPost = "ERROR_NO_POST";
constexpr const char* kErrorNoGetPost = "ERROR_NO_GET_POST";
constexpr const char* kErrorNoLogin = "ERROR_NO_LOGIN";
constexpr const char* kErrorNoTime = "ERROR_NO_TIME";
constexpr const char* kErrorLimit = "ERROR_LIMIT";
constexpr const char* kErrorNoSite = "ERROR_NO_SITE";

// Human texts; none of them contains a reply word.
constexpr const char* kNoSuchMember = "Пользователь с таким E-mail не найден";
constexpr const char* kNoEmail = "Ошибка: не указан E-mail";
constexpr const char* kSignInFirst = "Ошибка: войдите в программу, чтобы отправить запрос";
constexpr const char* kComplaintAccepted = "Жалоба принята. Спасибо!";
constexpr const char* kComplaintInvalid = "Ошибка: неверные данные жалобы";
constexpr const char* kStopAdded = "Сайт добавлен в ваш личный стоп-лист";
constexpr const char* kStopInvalid = "Ошибка: не указан домен";

Text Cp(const char* utf8) { return Utf8ToCp1251(utf8); }

/** Hex text of `bytes` bytes from the kernel's random source. */
std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  size_t got = 0;
  // Loops because getrandom may return fewer bytes than asked or fail with EINTR; each byte
  // becomes two lower-case hex digits, so 16 bytes give a 32-character id.
  while (got < bytes) {
    ssize_t n = getrandom(buf.data() + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");
    }
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : buf) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

/** A decimal integer, optional minus sign and digits only. */
std::optional<int64_t> ParseInt(const std::string& text) {
  // At most 18 characters keeps every accepted value inside int64_t, so stoll cannot throw; e.g.
  // "-" and "12a" are rejected and "007" gives 7.
  if (text.empty() || text.size() > 18) return std::nullopt;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  for (size_t j = i; j < text.size(); ++j)
    if (text[j] < '0' || text[j] > '9') return std::nullopt;
  return std::stoll(text);
}

/** A field may not carry the reply's separators. */
Text FieldText(const Text& t) {
  Text out = t;
  // Separator and line-break bytes become spaces, so a name or URL cannot shift the positions of
  // the fields the client reads.
  for (char& c : out)
    if (c == '|' || c == '\r' || c == '\n') c = ' ';
  return out;
}

std::string DefaultUserAgent(int64_t memberId) {
  return "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 QuendrixSurf/1.6 member/" +
         std::to_string(memberId);
}

}  // namespace

Rules::Rules(Store& store, Clock& clock, RulesConfig config)
    : store_(store), clock_(clock), config_(std::move(config)) {}

void Rules::SetLocalBaseUrl(std::string url) {
  std::lock_guard lock(mutex_);
  config_.localBaseUrl = std::move(url);
}

Text Rules::Version() const { return Utf8ToCp1251(config_.clientVersion); }

std::string Rules::NormalizeName(const Text& cp1251) {
  Text t = cp1251;
  for (char& ch : t) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z')
      c = static_cast<unsigned char>(c + 32);
    else if (c >= 0xC0 && c <= 0xDF)
      c = static_cast<unsigned char>(c + 32);  // А..Я -> а..я
    else if (c == 0xA8)
      c = 0xB8;  // Ё -> ё
    ch = static_cast<char>(c);
  }
  size_t b = 0, e = t.size();
  while (b < e && static_cast<unsigned char>(t[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(t[e - 1]) <= 0x20) --e;
  return Cp1251ToUtf8(std::string_view(t).substr(b, e - b));
}

std::string Rules::FormatCredits(double credits) {
  char buf[64];
  // Rounds to two decimals, then drops trailing zeros and a bare point: 12.50 gives "12.5", 3.00
  // gives "3", and -0.001 prints "-0.00", trims to "-0" and is returned as "0".
  snprintf(buf, sizeof buf, "%.2f", credits);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

double Rules::CreditsPerVisit(int accountType) {
  switch (accountType) {
    case 1:
      return 1.0;
    case 2:
      return 4.0;
    default:
      return 0.5;
  }
}

std::string Rules::SiteUrl(const Site& site) const {
  return !site.url.empty() && site.url[0] == '/' ? config_.localBaseUrl + site.url : site.url;
}

std::optional<Session> Rules::LiveSession(const std::string& id, int64_t now) {
  if (id.empty()) return std::nullopt;
  auto s = store_.SessionById(id);
  // A session dies once ended or when now - lastMs reaches the TTL: with 300000 ms, one touched at
  // 1000 is dead from 301000 on. No lock is taken here; every caller already holds mutex_.
  if (!s || s->endedMs || now - s->lastMs >= config_.sessionTtlMs) return std::nullopt;
  return s;
}

ProtocolReply Rules::SignIn(const ProtocolRequest& req) {
  std::lock_guard lock(mutex_);
  const int64_t now = clock_.NowMs();
  Form form = Form::Parse(req.body);
  auto email = form.Get("login_name");
  // A GET, a missing login_name or one that is blank after trimming gets the no-email text and
  // uses none of the attempt budget.
  if (!req.isPost || !email || NormalizeName(*email).empty()) return {Cp(kNoEmail), {}};

  // Attempts are counted per remote address over a sliding minute; a refused attempt does not count,
  // so a client that waits a few seconds between tries gets through once the minute has moved on.
  auto& attempts = loginAttempts_[req.remoteAddr];
  while (!attempts.empty() && now - attempts.front() >= 60'000) attempts.pop_front();
  // With limit 5, attempts at 0, 10, 20, 30 and 40 s fill the window; a sixth at 50 s is refused,
  // and one at 60 s passes because the attempt at 0 s has aged out.
  if (static_cast<int>(attempts.size()) >= config_.loginLimitPerMinute) return {kLoggedLimit, {}};
  // Recorded before the member lookup, so an unknown e-mail still uses up an attempt.
  attempts.push_back(now);

  auto member = store_.MemberByEmail(NormalizeName(*email));
  if (!member) return {Cp(kNoSuchMember), {}};

  std::string sessionId;
  if (auto own = LiveSession(req.sessionId, now)) {
    if (own->member == member->id)
      sessionId = own->id;  // signing in again on the session it already holds
    else
      store_.EndSession(own->id, now);  // the same browser now signs in as someone else
  }
  if (sessionId.empty()) {
    // Same boundary as LiveSession, so a member holding any other live session gets logged_already
    // and no cookie.
    if (!store_.LiveSessionsOf(member->id, now, config_.sessionTtlMs).empty()) return {kLoggedAlready, {}};
    sessionId = RandomHex(16);
    store_.CreateSession(sessionId, member->id, now);
  } else {
    store_.TouchSession(sessionId, now);
  }
  std::string ua = member->userAgent.empty() ? DefaultUserAgent(member->id) : member->userAgent;
  // Fields are the reply word, member id, user agent, name and account type; the session id goes
  // back only through setSession, which Routes turns into a cookie.
  Text body = std::string(kLoggedTrue) + "|" + std::to_string(member->id) + "|" + FieldText(Utf8ToCp1251(ua)) + "|" +
              FieldText(Utf8ToCp1251(member->name)) + "|" + std::to_string(member->type);
  return {body, sessionId};
}

Text Rules::Logout(const ProtocolRequest& req) {
  std::lock_guard lock(mutex_);
  const int64_t now = clock_.NowMs();
  if (logoutHold_) return kLoggedLimit;  // the service asks the client to try again later; the session stays
  // Without a live session the reply is still logout_true. With one, its shown visits are
  // abandoned and its next-site time forgotten, so no interval carries over.
  if (auto s = LiveSession(req.sessionId, now)) {
    store_.AbandonOpenVisits(s->id);
    store_.EndSession(s->id, now);
    lastNextSite_.erase(s->id);
  }
  return kLogoutTrue;
}

Text Rules::NextSite(const ProtocolRequest& req) {
  std::lock_guard lock(mutex_);
  const int64_t now = clock_.NowMs();
  // Checks run in a fixed order and each failure returns before the visit or next-site state
  // changes: POST and body, form fields, session, signature, interval, then the report.
  if (!req.isPost || req.body.empty()) return kErrorNoPost;

  Form form = Form::Parse(req.body);
  auto ph = form.Get("ph");
  auto idSText = form.Get("id_s");
  std::optional<int64_t> idS = idSText ? ParseInt(*idSText) : std::nullopt;
  if (!ph || !idS) return kErrorNoGetPost;
  // An id_s above zero reports the visit just finished and needs id_u, shwt_u and rzhm_u; zero or
  // a negative id_s only asks for a site.
  const bool report = *idS > 0;
  auto idU = form.Get("id_u"), shwtU = form.Get("shwt_u"), rzhmU = form.Get("rzhm_u");
  if (report && (!idU || !shwtU || !rzhmU)) return kErrorNoGetPost;

  auto session = LiveSession(req.sessionId, now);
  if (!session) return kErrorNoLogin;
  auto member = store_.MemberById(session->member);
  if (!member) return kErrorNoLogin;
  // Touched before the signature check, so even a request with a wrong ph keeps the session alive.
  store_.TouchSession(session->id, now);

  // The signature proves the request comes from the member of this session; a wrong one is treated
  // like a request without a session.
  const std::string userId = std::to_string(member->id);
  // The report signature is built from the id_s text as sent, not its parsed value, with
  // siteSignatureSalt; a plain request uses signatureSalt.
  const std::string expected = report ? SignatureValue(SiteSignatureSource(userId, *idSText, config_.siteSignatureSalt))
                                      : SignatureValue(NoSiteSignatureSource(userId, config_.signatureSalt));
  if (*ph != expected) return kErrorNoLogin;

  // Checked before the report, so a limited request changes nothing and the client's retry with the
  // very same fields still counts.
  auto last = lastNextSite_.find(session->id);
  // With limitIntervalMs 1000, a request 999 ms after the last accepted one gets ERROR_LIMIT and
  // leaves the stored time unchanged; one at 1000 ms passes.
  if (last != lastNextSite_.end() && now - last->second < config_.limitIntervalMs) return kErrorLimit;
  lastNextSite_[session->id] = now;

  if (report) {
    auto open = store_.OpenVisit(session->id);
    // All four echoes must match the session's newest shown visit as text; e.g. shwt_u "042" never
    // matches visit 42.
    const bool matches =
        open && open->site == *idS && std::to_string(open->id) == *shwtU && userId == *idU && open->token == *rzhmU;
    // The report must also come at least the site's seconds after issue: a 10-second visit issued
    // at 5000 counts from 15000 on. A refused report leaves that visit shown.
    if (!matches || now - open->issuedMs < static_cast<int64_t>(open->seconds) * 1000) return kErrorNoTime;
    store_.CreditVisit(*open, now, CreditsPerVisit(member->type));
    // Read again so the reply shows the visits and credits just added.
    member = store_.MemberById(member->id);
  } else {
    // A plain request abandons any visit still shown, so its token can no longer be reported.
    store_.AbandonOpenVisits(session->id);
  }

  auto site = store_.NextSiteFor(member->id);
  // A credited report that finds no further site still keeps its credit.
  if (!site) return kErrorNoSite;
  Visit visit;
  visit.session = session->id;
  visit.member = member->id;
  visit.site = site->id;
  visit.seconds = site->seconds;
  visit.token = RandomHex(8);
  visit.issuedMs = now;
  // The new visit is stored as shown; its id and token go out in fields 10 and 12 for the client
  // to echo in its next report.
  visit.id = store_.AddVisit(visit);
  return SiteReply(*member, *site, visit);
}

Text Rules::SiteReply(const Member& member, const Site& site, const Visit& visit) const {
  const std::vector<Text> fields = {
      kOkeyStartSurf,
      std::to_string(member.visits),                                             // 1 sites visited
      FieldText(Utf8ToCp1251(member.name)),                                      // 2 member name
      std::to_string(member.type),                                               // 3 account type
      FormatCredits(member.credits),                                             // 4 credits earned
      FieldText(Utf8ToCp1251(site.caption)),                                     // 5 caption
      std::to_string(site.seconds),                                              // 6 seconds to show
      std::to_string(site.id),                                                   // 7 site id
      FieldText(Utf8ToCp1251(SiteUrl(site))),                                    // 8 URL
      FieldText(Utf8ToCp1251(site.domain)),                                      // 9 domain
      std::to_string(visit.id),                                                  // 10 echo shwt_u
      std::to_string(member.id),                                                 // 11 echo id_u
      visit.token,                                                               // 12 echo rzhm_u
      site.referer.empty() ? Text("0") : FieldText(Utf8ToCp1251(site.referer)),  // 13 referer
      std::to_string(site.owner),                                                // 14 owner, not read by the client
      site.emptyReferer ? "1" : "0",                                             // 15 empty referer
  };
  Text out;
  // Joins the 16 fields with '|', field 0 being the reply word.
  for (size_t i = 0; i < fields.size(); ++i) out += (i ? "|" : "") + fields[i];
  return out;
}

Text Rules::Complaint(const ProtocolRequest& req) {
  std::lock_guard lock(mutex_);
  const int64_t now = clock_.NowMs();
  auto session = LiveSession(req.sessionId, now);
  if (!session) return Cp(kSignInFirst);
  store_.TouchSession(session->id, now);
  Form form = Form::Parse(req.body);
  auto submit = form.Get("add_banned"), domain = form.Get("domain"), type = form.Get("type_ban");
  // A missing or non-numeric type_ban becomes 0 and is rejected below, like any value outside
  // 1..3.
  const int64_t t = type ? ParseInt(*type).value_or(0) : 0;
  // Comparing the optional add_banned with "submit" makes a missing field unequal, so it counts as
  // invalid.
  if (!req.isPost || submit != "submit" || !domain || NormalizeName(*domain).empty() || t < 1 || t > 3)
    return Cp(kComplaintInvalid);
  // The domain is stored trimmed and lower-cased, the form NextSiteFor compares with lower(domain)
  // of each site.
  store_.AddComplaint(session->member, NormalizeName(*domain), static_cast<int>(t), now);
  return Cp(kComplaintAccepted);
}

Text Rules::AddToStopList(const ProtocolRequest& req) {
  std::lock_guard lock(mutex_);
  const int64_t now = clock_.NowMs();
  auto session = LiveSession(req.sessionId, now);
  if (!session) return Cp(kSignInFirst);
  store_.TouchSession(session->id, now);
  Form form = Form::Parse(req.body);
  auto submit = form.Get("add_stoplist"), domain = form.Get("domain");
  if (!req.isPost || submit != "submit" || !domain || NormalizeName(*domain).empty()) return Cp(kStopInvalid);
  // A domain already on the member's list keeps its first entry and time, yet the reply still says
  // it was added.
  store_.AddStop(session->member, NormalizeName(*domain), now);
  return Cp(kStopAdded);
}

void Rules::ExpireSessions() {
  std::lock_guard lock(mutex_);
  // Ends sessions in the store but keeps loginAttempts_, so the sign-in limit still applies
  // afterward.
  store_.EndAllSessions(clock_.NowMs());
  lastNextSite_.clear();
}

void Rules::ResetLimits() {
  std::lock_guard lock(mutex_);
  loginAttempts_.clear();
  // Sessions and visits in the store are untouched; only the in-memory counters are emptied.
  lastNextSite_.clear();
}

}  // namespace quendrix::exchange
