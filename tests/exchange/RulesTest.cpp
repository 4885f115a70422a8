// The exchange's rules without HTTP: a store in memory and a clock the test moves by hand, so the
// time rules (report too early, request interval, sign-in window, session life) are checked at their
// exact boundaries without waiting.
#include <gtest/gtest.h>

#include <set>

#include "exchange/Rules.h"
#include "exchange/Store.h"
#include "service/Md5.h"
#include "service/ReplyFields.h"

namespace quendrix::exchange {
namespace {

// The main signature salt; the site signature salt is this string without its first character.
constexpr const char* kSalt = "Qx7tR2vL9pW4mZ6kB8nH3d";
constexpr const char* kIp = "127.0.0.1";

// NowMs returns now, which tests move only through Advance, so every time boundary is hit to the
// millisecond.
class FakeClock : public Clock {
 public:
  int64_t NowMs() override { return now; }
  int64_t now = 1'700'000'000'000;
};

/** A member's view: its cookie and id, and the fields of the last site reply. */
struct Surfer {
  // The session cookie set by sign-in; it is sent back as the cookie with every request.
  std::string session;
  // Field 1 of the "logged_true|..." reply.
  std::string userId;
  std::vector<Text> site;  // fields of the last OKEY_START_SURF reply
};

// Each test gets an empty in-memory store and three members of account types 0, 1 and 2. The
// limits are 3 sign-ins per address per minute, a 60 s session life and a 1 s interval between
// requests.
class RulesTest : public ::testing::Test {
 protected:
  RulesTest() {
    RulesConfig config;
    config.signatureSalt = kSalt;
    // It differs from signatureSalt, so a no-site signature made with this salt is refused.
    config.siteSignatureSalt = std::string(kSalt).substr(1);
    config.loginLimitPerMinute = 3;
    config.sessionTtlMs = 60'000;
    config.limitIntervalMs = 1000;
    // Stored site paths are made into full URLs with this base; see the "/demo/plain" case below.
    config.localBaseUrl = "http://127.0.0.1:9";
    rules_ = std::make_unique<Rules>(store_, clock_, config);
    webmaster_ = AddMember("web@test", 0);
    pro_ = AddMember("pro@test", 1);
    vip_ = AddMember("vip@test", 2);
  }

  // The name "Имя <email>" is what appears in field 2 of a site reply.
  int64_t AddMember(const std::string& email, int type) {
    return store_.AddMember(Member{0, email, "Имя " + email, type, 0, 0, ""});
  }

  // The URL is a local path, so the site is served by this process. The defaults are 5 seconds, no
  // owner (0) and 100 credits.
  int64_t AddSite(const std::string& domain, int seconds = 5, int64_t owner = 0, int64_t credits = 100) {
    Site s;
    s.url = "/demo/plain?" + domain;
    s.domain = domain;
    s.caption = "Сайт " + domain;
    s.seconds = seconds;
    s.owner = owner;
    s.credits = credits;
    return store_.SaveSite(s);
  }

  ProtocolReply SignIn(const std::string& email, const std::string& cookie = "", const std::string& ip = kIp) {
    return rules_->SignIn({true, "login_name=" + email + "&login=submit", cookie, ip});
  }

  // The reply must start with "logged_true|"; the user id is taken from its field 1.
  Surfer SignedIn(const std::string& email) {
    ProtocolReply r = SignIn(email);
    EXPECT_EQ(r.body.rfind("logged_true|", 0), 0u) << r.body;
    return {r.setSession, ReplyFields(r.body).At(1), {}};
  }

  /** The next-site request the client sends: the no-site form, or the report of the last site. */
  Text Next(Surfer& s, bool report) {
    std::string body;
    if (report) {
      const Text& idS = s.site.at(7);
      body = "ph=" + SignatureValue(SiteSignatureSource(s.userId, idS, std::string(kSalt).substr(1))) + "&id_s=" + idS +
             "&id_u=" + s.site.at(11) + "&shwt_u=" + s.site.at(10) + "&rzhm_u=" + s.site.at(12);
    } else {
      body = "ph=" + SignatureValue(NoSiteSignatureSource(s.userId, kSalt)) + "&id_s=0";
    }
    Text reply = rules_->NextSite({true, body, s.session, kIp});
    // Only a site reply replaces s.site. After a refusal the same report can be sent again, as the
    // ERROR_LIMIT test does.
    if (reply.rfind("OKEY_START_SURF|", 0) == 0) {
      ReplyFields f(reply);
      s.site.clear();
      for (size_t i = 0; i < f.Count(); ++i) s.site.push_back(f.At(i));
    }
    return reply;
  }

  // The text before the first '|', or the whole reply when it has none.
  static std::string Word(const Text& reply) { return reply.substr(0, reply.find('|')); }

  void Advance(int64_t ms) { clock_.now += ms; }

  Store store_{":memory:"};
  FakeClock clock_;
  std::unique_ptr<Rules> rules_;
  int64_t webmaster_ = 0, pro_ = 0, vip_ = 0;
};

TEST_F(RulesTest, SignInRecognisesMembersByTrimmedCaseInsensitiveEmail) {
  AddMember("тест@пример.рф", 0);
  for (const Text& email : {Text("  WEB@Test "), Utf8ToCp1251("ТЕСТ@пример.РФ")}) {
    ProtocolReply r = SignIn(email);
    EXPECT_EQ(Word(r.body), "logged_true") << Cp1251ToUtf8(email);
    // Without the logout, the next email would get "logged_already".
    rules_->Logout({false, "", r.setSession, kIp});
  }
  // An unknown email gets none of the three sign-in words and no session cookie.
  ProtocolReply unknown = SignIn("nobody@test");
  for (const char* word : {"logged_true", "logged_limit", "logged_already"})
    EXPECT_EQ(unknown.body.find(word), std::string::npos) << word;
  EXPECT_TRUE(unknown.setSession.empty());
}

TEST_F(RulesTest, SecondSessionIsRefusedUntilTheFirstEndsOrExpires) {
  Surfer first = SignedIn("web@test");
  // A sign-in without the cookie of the open session is refused.
  EXPECT_EQ(SignIn("web@test").body, "logged_already");
  // The holder of the session signs in again on the same session.
  ProtocolReply again = SignIn("web@test", first.session);
  EXPECT_EQ(Word(again.body), "logged_true");
  EXPECT_EQ(again.setSession, first.session);

  // 60 000 ms is exactly sessionTtlMs.
  Advance(60'000);  // unused for the whole session life
  // This clears the per-address sign-in count, so the next sign-in depends only on the first
  // session having expired.
  rules_->ResetLimits();
  ProtocolReply after = SignIn("web@test");
  EXPECT_EQ(Word(after.body), "logged_true");
  EXPECT_NE(after.setSession, first.session);
  EXPECT_EQ(Next(first, false), "ERROR_NO_LOGIN");
}

// Each request comes 50 s after the last, so 150 s pass in total, well over the 60 s life. The
// session survives only because each use renews it.
TEST_F(RulesTest, UseKeepsASessionAlive) {
  Surfer s = SignedIn("web@test");
  AddSite("a.test");
  for (int i = 0; i < 3; ++i) {
    Advance(50'000);
    EXPECT_EQ(Word(Next(s, false)), "OKEY_START_SURF");
  }
}

// Attempts are made at t, t+20 s and t+20 s, so the limit of 3 is reached. At t+59 999 all three
// are still inside the minute. At t+60 000 the first one leaves, and the sign-in that now succeeds
// fills the third place again, so vip is refused.
TEST_F(RulesTest, SignInLimitCountsAttemptsPerAddressInASlidingMinute) {
  SignIn("nobody@test");
  Advance(20'000);
  SignIn("nobody@test");
  SignIn("nobody@test");
  EXPECT_EQ(SignIn("web@test").body, "logged_limit");
  EXPECT_EQ(Word(SignIn("web@test", "", "127.0.0.2").body), "logged_true") << "another address has its own count";
  Advance(39'999);
  EXPECT_EQ(SignIn("pro@test").body, "logged_limit");
  Advance(1);  // the first attempt has left the minute; refused attempts never counted
  EXPECT_EQ(Word(SignIn("pro@test").body), "logged_true");
  EXPECT_EQ(SignIn("vip@test").body, "logged_limit");
  rules_->ResetLimits();
  EXPECT_EQ(Word(SignIn("vip@test").body), "logged_true");
}

TEST_F(RulesTest, LogoutEndsTheSessionUnlessHeld) {
  Surfer s = SignedIn("web@test");
  AddSite("a.test");
  rules_->SetLogoutHold(true);
  // While held, Logout answers "logged_limit" and the session keeps working.
  EXPECT_EQ(rules_->Logout({false, "", s.session, kIp}), "logged_limit");
  EXPECT_EQ(Word(Next(s, false)), "OKEY_START_SURF");
  rules_->SetLogoutHold(false);
  EXPECT_EQ(rules_->Logout({false, "", s.session, kIp}), "logout_true");
  // This waits out the 1000 ms request interval, so the refusal below comes from the ended session
  // and not from ERROR_LIMIT.
  Advance(1000);
  EXPECT_EQ(Next(s, false), "ERROR_NO_LOGIN");
  EXPECT_EQ(rules_->Logout({false, "", "", kIp}), "logout_true") << "a logout without a session is harmless";
  EXPECT_EQ(Word(SignIn("web@test").body), "logged_true");
}

// The checks run in this order. A GET or an empty body gives ERROR_NO_POST. A missing or malformed
// field, or a report without its echo fields, gives ERROR_NO_GET_POST. A missing or unknown
// cookie, or a bad signature, gives ERROR_NO_LOGIN. The cases with ph=x show that fields are
// checked before the signature.
TEST_F(RulesTest, NextSiteChecksComeInOrder) {
  Surfer s = SignedIn("web@test");
  AddSite("a.test");
  const std::string good = "ph=" + SignatureValue(NoSiteSignatureSource(s.userId, kSalt)) + "&id_s=0";
  struct Case {
    const char* name;
    ProtocolRequest req;
    const char* expected;
  } cases[] = {
      {"GET", {false, good, s.session, kIp}, "ERROR_NO_POST"},
      {"empty body", {true, "", s.session, kIp}, "ERROR_NO_POST"},
      {"no ph", {true, "id_s=0", s.session, kIp}, "ERROR_NO_GET_POST"},
      {"no id_s",
       {true, "ph=" + SignatureValue(NoSiteSignatureSource(s.userId, kSalt)), s.session, kIp},
       "ERROR_NO_GET_POST"},
      {"id_s not a number", {true, "ph=x&id_s=abc", s.session, kIp}, "ERROR_NO_GET_POST"},
      {"report without echo fields", {true, "ph=x&id_s=5&id_u=1", s.session, kIp}, "ERROR_NO_GET_POST"},
      {"no cookie", {true, good, "", kIp}, "ERROR_NO_LOGIN"},
      {"unknown cookie", {true, good, "0123456789abcdef0123456789abcdef", kIp}, "ERROR_NO_LOGIN"},
      {"signature of another member",
       {true, "ph=" + SignatureValue(NoSiteSignatureSource("999", kSalt)) + "&id_s=0", s.session, kIp},
       "ERROR_NO_LOGIN"},
      {"signature with the site salt",
       {true, "ph=" + SignatureValue(NoSiteSignatureSource(s.userId, std::string(kSalt).substr(1))) + "&id_s=0",
        s.session, kIp},
       "ERROR_NO_LOGIN"},
  };
  for (const auto& c : cases) EXPECT_EQ(rules_->NextSite(c.req), c.expected) << c.name;
  // Every case above ran at the same clock time, so a refusal must not start the request interval.
  EXPECT_EQ(Word(rules_->NextSite({true, good, s.session, kIp})), "OKEY_START_SURF") << "refusals set no interval";
}

// The fields are placed as follows: 1 the visit count, 2 the member name, 3 the account type, 4
// the credits, 5 the caption, 6 the seconds, 7 the site id, 8 the URL, 9 the domain, and 11 the
// user id. Field 13 is the referer, or "0" when there is none, and field 15 is the empty-referer
// flag.
TEST_F(RulesTest, SiteReplyCarriesSixteenFieldsInTheirPlaces) {
  Site site;
  site.url = "http://example.test/page";
  site.domain = "example.test";
  site.caption = "Заголовок";
  site.seconds = 7;
  site.referer = "http://ref.test/";
  site.credits = 5;
  int64_t id = store_.SaveSite(site);
  Surfer s = SignedIn("pro@test");
  ASSERT_EQ(Word(Next(s, false)), "OKEY_START_SURF");
  ASSERT_EQ(s.site.size(), 16u);
  EXPECT_EQ(s.site[1], "0");
  EXPECT_EQ(Cp1251ToUtf8(s.site[2]), "Имя pro@test");
  EXPECT_EQ(s.site[3], "1");
  EXPECT_EQ(s.site[4], "0");
  EXPECT_EQ(Cp1251ToUtf8(s.site[5]), "Заголовок");
  EXPECT_EQ(s.site[6], "7");
  EXPECT_EQ(s.site[7], std::to_string(id));
  EXPECT_EQ(s.site[8], "http://example.test/page");
  EXPECT_EQ(s.site[9], "example.test");
  EXPECT_EQ(s.site[11], s.userId);
  EXPECT_EQ(s.site[13], "http://ref.test/");
  EXPECT_EQ(s.site[15], "0");

  // Saving with an existing id updates that site in place.
  site.id = id;
  site.url = "/demo/plain";
  site.referer.clear();
  site.emptyReferer = true;
  store_.SaveSite(site);
  // This passes the 1000 ms interval since the last request.
  Advance(1000);
  ASSERT_EQ(Word(Next(s, false)), "OKEY_START_SURF");
  EXPECT_EQ(s.site[8], "http://127.0.0.1:9/demo/plain") << "a stored path is served by this process";
  EXPECT_EQ(s.site[13], "0");
  EXPECT_EQ(s.site[15], "1");
}

// The site asks for 5 s. A report at 4 999 ms is refused without counting; a report at exactly 5
// 000 ms credits the visit.
TEST_F(RulesTest, ReportCountsOnlyAfterThePrescribedSeconds) {
  int64_t site = AddSite("a.test", 5);
  Surfer s = SignedIn("web@test");
  ASSERT_EQ(Word(Next(s, false)), "OKEY_START_SURF");
  Advance(4999);
  EXPECT_EQ(Next(s, true), "ERROR_NO_TIME");
  EXPECT_EQ(store_.MemberById(webmaster_)->visits, 0);
  Advance(1);
  rules_->ResetLimits();  // only the report's time is under test here, not the request interval
  EXPECT_EQ(Word(Next(s, true)), "OKEY_START_SURF");
  auto member = store_.MemberById(webmaster_);
  EXPECT_EQ(member->visits, 1);
  // Account type 0 earns 0.5 per visit, and the site loses one of its 100 credits.
  EXPECT_DOUBLE_EQ(member->credits, 0.5);
  EXPECT_EQ(store_.SiteById(site)->credits, 99);
  EXPECT_EQ(s.site[1], "1") << "the reply shows the visit just credited";
  EXPECT_EQ(s.site[4], "0.5");

  // The first row is the reported visit. The second row is the site issued with the success reply,
  // which is still open.
  auto visits = store_.Visits();
  ASSERT_EQ(visits.size(), 2u);
  EXPECT_EQ(visits[0].state, "credited");
  EXPECT_EQ(*visits[0].reportedMs - visits[0].issuedMs, 5000);
  EXPECT_EQ(visits[1].state, "shown");
}

// Per visit, type 0 earns 0.5, type 1 earns 1 and type 2 earns 4. After two visits field 4 shows
// "1", "2" and "8". The 1 s sites and Advance(1000) meet both the site time and the request
// interval.
TEST_F(RulesTest, CreditsPerVisitFollowTheAccountType) {
  AddSite("a.test", 1);
  struct Case {
    const char* email;
    int64_t* id;
    double perVisit;
    const char* afterTwo;
  } cases[] = {{"web@test", &webmaster_, 0.5, "1"}, {"pro@test", &pro_, 1, "2"}, {"vip@test", &vip_, 4, "8"}};
  for (const auto& c : cases) {
    Surfer s = SignedIn(c.email);
    ASSERT_EQ(Word(Next(s, false)), "OKEY_START_SURF");
    for (int i = 0; i < 2; ++i) {
      Advance(1000);
      ASSERT_EQ(Word(Next(s, true)), "OKEY_START_SURF") << c.email;
    }
    EXPECT_DOUBLE_EQ(store_.MemberById(*c.id)->credits, 2 * c.perVisit) << c.email;
    EXPECT_EQ(s.site[4], c.afterTwo) << c.email;
  }
}

// Altering any echoed value makes the report answer ERROR_NO_TIME, not another error.
// Advance(1000) between cases keeps ERROR_LIMIT from answering first.
TEST_F(RulesTest, ReportMustEchoTheValuesOfTheSiteLastIssuedToTheSession) {
  AddSite("a.test", 1);
  AddSite("b.test", 1);
  Surfer s = SignedIn("web@test");
  ASSERT_EQ(Word(Next(s, false)), "OKEY_START_SURF");
  Advance(2000);
  const std::vector<Text> issued = s.site;
  struct Case {
    const char* name;
    size_t field;
    Text value;
  } cases[] = {{"id_u", 11, "999"}, {"shwt_u", 10, "999"}, {"rzhm_u", 12, "0000000000000000"}, {"id_s", 7, "999"}};
  for (const auto& c : cases) {
    s.site = issued;
    s.site[c.field] = c.value;
    EXPECT_EQ(Next(s, true), "ERROR_NO_TIME") << c.name;
    Advance(1000);
  }
  // Another session of the same member cannot report it either.
  rules_->Logout({false, "", s.session, kIp});
  Surfer other = SignedIn("web@test");
  other.site = issued;
  EXPECT_EQ(Next(other, true), "ERROR_NO_TIME");
  EXPECT_EQ(store_.MemberById(webmaster_)->visits, 0);
}

// Asking for a site while a visit is open marks that visit "abandoned", and a later report of it
// is refused.
TEST_F(RulesTest, ANoSiteRequestAbandonsTheOpenVisit) {
  AddSite("a.test", 1);
  Surfer s = SignedIn("web@test");
  ASSERT_EQ(Word(Next(s, false)), "OKEY_START_SURF");
  const std::vector<Text> first = s.site;
  Advance(2000);
  ASSERT_EQ(Word(Next(s, false)), "OKEY_START_SURF");
  Advance(2000);
  s.site = first;
  EXPECT_EQ(Next(s, true), "ERROR_NO_TIME");
  EXPECT_EQ(store_.Visits()[0].state, "abandoned");
}

// The site asks for 0 s, so only the 1000 ms request interval refuses the report at 999 ms. The
// refusal does not use up the open visit.
TEST_F(RulesTest, RequestsCloserThanTheIntervalAreLimitedWithoutSpendingTheReport) {
  AddSite("a.test", 0);
  Surfer s = SignedIn("web@test");
  ASSERT_EQ(Word(Next(s, false)), "OKEY_START_SURF");
  Advance(999);
  EXPECT_EQ(Next(s, true), "ERROR_LIMIT");
  Advance(1);
  EXPECT_EQ(Word(Next(s, true)), "OKEY_START_SURF") << "the same report, sent again, still counts";
  EXPECT_EQ(store_.MemberById(webmaster_)->visits, 1);
}

// Sites are shown in the order they were added. The first request is a no-site request and the
// rest are reports.
TEST_F(RulesTest, RotationShowsEverySiteBeforeRepeatingOne) {
  std::vector<int64_t> ids = {AddSite("a.test", 1), AddSite("b.test", 1), AddSite("c.test", 1)};
  Surfer s = SignedIn("web@test");
  std::vector<std::string> shown;
  for (int i = 0; i < 6; ++i) {
    Advance(1000);
    ASSERT_EQ(Word(Next(s, i > 0)), "OKEY_START_SURF");
    shown.push_back(s.site[9]);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"a.test", "b.test", "c.test", "a.test", "b.test", "c.test"}));
}

// own.test is the member's own site and spent.test has no credits. stopped.test and Upper.Test are
// stop-listed, with domains compared without regard to case in either direction. That leaves
// last.test as the only site this member can be shown.
TEST_F(RulesTest, OwnStopListedAndSpentSitesAreNeverShown) {
  AddSite("own.test", 1, webmaster_);
  AddSite("spent.test", 1, 0, 0);
  AddSite("stopped.test", 1);
  AddSite("Upper.Test", 1);
  int64_t last = AddSite("last.test", 1, 0, 1);
  Surfer s = SignedIn("web@test");
  EXPECT_EQ(rules_->AddToStopList({true, "add_stoplist=submit&domain=Stopped.TEST", s.session, kIp}),
            Utf8ToCp1251("Сайт добавлен в ваш личный стоп-лист"));
  rules_->AddToStopList({true, "add_stoplist=submit&domain=upper.test", s.session, kIp});

  ASSERT_EQ(Word(Next(s, false)), "OKEY_START_SURF");
  EXPECT_EQ(s.site[9], "last.test");
  Advance(1000);
  // Its one credit is spent by this visit: nothing is left to show.
  EXPECT_EQ(Next(s, true), "ERROR_NO_SITE");
  EXPECT_EQ(store_.SiteById(last)->credits, 0);
  EXPECT_EQ(store_.MemberById(webmaster_)->visits, 1) << "the visit counts even when no site follows";

  Surfer pro = SignedIn("pro@test");
  ASSERT_EQ(Word(Next(pro, false)), "OKEY_START_SURF");
  // own.test was added first, so rotation gives it to pro first.
  EXPECT_EQ(pro.site[9], "own.test") << "another member gets the owner's site";
}

// A complaint is stored only when add_banned=submit, a non-empty domain and a type_ban of 1..3 are
// all given. The domain is stored in lower case.
TEST_F(RulesTest, ComplaintNeedsASessionAndValidFields) {
  Surfer s = SignedIn("web@test");
  struct Case {
    const char* name;
    std::string body;
    bool stored;
  } cases[] = {
      {"type 1", "add_banned=submit&domain=bad.test&type_ban=1", true},
      {"type 3", "add_banned=submit&domain=Bad.Test&type_ban=3", true},
      {"type 0", "add_banned=submit&domain=bad.test&type_ban=0", false},
      {"type 4", "add_banned=submit&domain=bad.test&type_ban=4", false},
      {"type text", "add_banned=submit&domain=bad.test&type_ban=x", false},
      {"no domain", "add_banned=submit&domain=&type_ban=2", false},
      {"no submit", "domain=bad.test&type_ban=2", false},
  };
  for (const auto& c : cases) {
    size_t before = store_.Complaints().size();
    Text reply = rules_->Complaint({true, c.body, s.session, kIp});
    EXPECT_EQ(store_.Complaints().size(), before + (c.stored ? 1 : 0)) << c.name;
    EXPECT_EQ(Cp1251ToUtf8(reply), c.stored ? "Жалоба принята. Спасибо!" : "Ошибка: неверные данные жалобы") << c.name;
  }
  auto stored = store_.Complaints();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].member, webmaster_);
  EXPECT_EQ(stored[1].domain, "bad.test");
  EXPECT_EQ(stored[1].type, 3);
  // Without a session, both complaints and stop-list additions are refused with the sign-in
  // message, and nothing is stored.
  EXPECT_EQ(Cp1251ToUtf8(rules_->Complaint({true, cases[0].body, "", kIp})),
            "Ошибка: войдите в программу, чтобы отправить запрос");
  EXPECT_EQ(Cp1251ToUtf8(rules_->AddToStopList({true, "add_stoplist=submit&domain=x.test", "", kIp})),
            "Ошибка: войдите в программу, чтобы отправить запрос");
  EXPECT_TRUE(store_.StopList().empty());
}

TEST_F(RulesTest, ExpiredSessionsAreRefused) {
  AddSite("a.test");
  Surfer s = SignedIn("web@test");
  // This ends the session at once, with no clock movement, and the member can then sign in again.
  rules_->ExpireSessions();
  EXPECT_EQ(Next(s, false), "ERROR_NO_LOGIN");
  EXPECT_EQ(Word(SignIn("web@test").body), "logged_true");
}

TEST(RulesFormatTest, CreditsAndNames) {
  struct {
    double credits;
    const char* text;
  } credits[] = {{0, "0"}, {0.5, "0.5"}, {12.5, "12.5"}, {3, "3"}, {4000, "4000"}, {-1, "-1"}};
  // Credits are written with no trailing zeros, and negatives keep their sign.
  for (const auto& c : credits) EXPECT_EQ(Rules::FormatCredits(c.credits), c.text) << c.credits;
  // Spaces and tabs are trimmed, and both Latin and Cyrillic letters (Ё included) are lowered; an
  // all-space name becomes empty.
  EXPECT_EQ(Rules::NormalizeName("  Demo@Quendrix.TEST\t"), "demo@quendrix.test");
  EXPECT_EQ(Rules::NormalizeName(Utf8ToCp1251("ЁЛКА@Пример.РФ")), "ёлка@пример.рф");
  EXPECT_EQ(Rules::NormalizeName("   "), "");
}

}  // namespace
}  // namespace quendrix::exchange
