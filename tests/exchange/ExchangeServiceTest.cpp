// The exchange service as a real process on 127.0.0.1: every reply word reached by a real sequence
// of requests, the fault switches, the request log, the demo pages and the command line.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "tests/exchange/ExchangeClient.h"
#include "tests/support/ExchangeProcess.h"

namespace quendrix::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The Cyrillic address checks that the windows-1251 encoding made in SignIn reaches the service
// intact.
const char* kDemo = "demo@quendrix.test";
const char* kPro = "pro@quendrix.test";
const char* kVip = "vip@quendrix.test";
const char* kCyrillic = "тест@пример.рф";

// Searches the whole body, so any of the three sign-in words anywhere counts.
bool HasAnyLoginWord(const std::string& body) {
  for (const char* word : {"logged_true", "logged_limit", "logged_already"})
    if (body.find(word) != std::string::npos) return true;
  return false;
}

// Each test starts its own service through Start, and the fixture owns it through service_.
class ExchangeServiceTest : public ::testing::Test {
 protected:
  /** Starts the service; without a request interval unless the test asks for one. */
  void Start(std::vector<std::string> args = {}) {
    // Adds "--limit-interval-ms 0" unless the test passes its own value, so back-to-back requests
    // are not refused as ERROR_LIMIT; RequestsTooCloseTogetherAreLimited passes 60000.
    if (std::find(args.begin(), args.end(), "--limit-interval-ms") == args.end())
      args.insert(args.end(), {"--limit-interval-ms", "0"});
    // Assigning here replaces any service started earlier in the same test, as the version test
    // does once per case.
    service_ = std::make_unique<ExchangeProcess>(args);
  }

  ExchangeProcess& Service() { return *service_; }
  // Each call gives a fresh client with no cookie, user id or site.
  MemberClient Client() { return MemberClient(service_->Port()); }
  // json::parse throws if the control reply is not JSON.
  json Control(const std::string& method, const std::string& path, const std::string& body = "") {
    return json::parse(service_->Control(method, path, body));
  }

  /** Leaves one active site, shown for `seconds`; returns its id. */
  int64_t OnlySite(int seconds, const std::string& domain = "only.test") {
    // All sites are cleared first, so every next-site request can only get the one added here.
    Control("POST", "/_control/clear-sites");
    return Control("POST", "/_control/site",
                   "path=/demo/plain&domain=" + domain + "&seconds=" + std::to_string(seconds))["id"]
        .get<int64_t>();
  }

  // Linear search of the member list; a miss records a non-fatal failure and returns an empty json
  // so the test keeps running.
  json Member(const std::string& email) {
    for (const auto& m : Control("GET", "/_control/members"))
      if (m["email"] == email) return m;
    ADD_FAILURE() << "no member " << email;
    return json();
  }

  /** The log lines for a path, waiting briefly for the last one (it is written after the reply). */
  std::vector<json> LogFor(const std::string& path, size_t atLeast = 1) {
    std::vector<json> lines;
    // Up to 100 tries 20 ms apart, about two seconds; fewer than atLeast lines are returned as
    // found, and the caller's size check reports the failure.
    for (int i = 0; i < 100; ++i) {
      lines.clear();
      for (auto& l : service_->RequestLog())
        if (l["path"] == path) lines.push_back(l);
      if (lines.size() >= atLeast) break;
      std::this_thread::sleep_for(20ms);
    }
    return lines;
  }

  std::unique_ptr<ExchangeProcess> service_;
};

TEST_F(ExchangeServiceTest, VersionFileGivesTheCurrentClientVersion) {
  struct {
    std::vector<std::string> args;
    const char* version;
  } cases[] = {{{}, "1,5"}, {{"--client-version", "2,0"}, "2,0"}};
  for (const auto& c : cases) {
    Start(c.args);
    Reply r = Client().Get("/version.txt");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.version);
  }
}

TEST_F(ExchangeServiceTest, SignInAcceptsKnownMembersOnce) {
  Start();
  MemberClient stranger = Client();
  // An unknown e-mail gets a status of 200 with a plain message, no login word and no cookie.
  Reply unknown = stranger.SignIn("nobody@quendrix.test");
  EXPECT_EQ(unknown.status, 200);
  EXPECT_FALSE(HasAnyLoginWord(unknown.body)) << unknown.body;
  EXPECT_EQ(unknown.Utf8(), "Пользователь с таким E-mail не найден");
  EXPECT_TRUE(unknown.setCookie.empty());

  MemberClient first = Client();
  Reply ok = first.SignIn(kDemo);
  ASSERT_EQ(ok.Word(), "logged_true");
  ASSERT_GE(ok.Fields().size(), 3u);
  EXPECT_EQ(ok.Fields()[1], std::to_string(Member(kDemo)["id"].get<int64_t>()));
  EXPECT_FALSE(ok.Fields()[2].empty()) << "a user-agent text for the browser";
  // 32 is the length of the value that Remember cut out of Set-Cookie.
  EXPECT_EQ(first.cookie.size(), 32u) << ok.setCookie;
  EXPECT_NE(ok.setCookie.find("path=/"), std::string::npos);

  MemberClient second = Client();
  // While the first client holds the member, another client is refused and gets no cookie.
  EXPECT_EQ(second.SignIn(kDemo).body, "logged_already");
  EXPECT_TRUE(second.cookie.empty());
  Reply again = first.SignIn(kDemo);
  EXPECT_EQ(again.Word(), "logged_true") << "the session's own holder signs in again";

  MemberClient cyrillic = Client();
  Reply c = cyrillic.SignIn(kCyrillic);  // the e-mail goes out as %XX of its windows-1251 bytes
  ASSERT_EQ(c.Word(), "logged_true") << c.Utf8();
  EXPECT_EQ(c.Fields()[1], std::to_string(Member(kCyrillic)["id"].get<int64_t>()));
}

TEST_F(ExchangeServiceTest, TooManySignInsAreLimited) {
  // With a limit of 2, two failed sign-ins use it up, so the third is refused even for a known
  // member until reset-limits is called.
  Start({"--login-limit", "2"});
  MemberClient client = Client();
  client.SignIn("nobody@quendrix.test");
  client.SignIn("nobody@quendrix.test");
  EXPECT_EQ(client.SignIn(kPro).body, "logged_limit");
  Control("POST", "/_control/reset-limits");
  EXPECT_EQ(client.SignIn(kPro).Word(), "logged_true");
}

TEST_F(ExchangeServiceTest, LogoutEndsTheSession) {
  Start();
  MemberClient client = Client();
  ASSERT_EQ(client.SignIn(kDemo).Word(), "logged_true");
  EXPECT_EQ(client.Logout().body, "logout_true");
  // The old cookie is still sent, but it no longer names a session.
  EXPECT_EQ(client.NextSite().body, "ERROR_NO_LOGIN");
  EXPECT_EQ(Client().SignIn(kDemo).Word(), "logged_true") << "the ended session no longer holds the member";
}

TEST_F(ExchangeServiceTest, HeldLogoutKeepsTheSessionUntilReleased) {
  // With the hold switch on, logout answers logged_limit and the session keeps working; the
  // control request turns it off and then back on.
  Start({"--logout-hold"});
  MemberClient client = Client();
  ASSERT_EQ(client.SignIn(kDemo).Word(), "logged_true");
  EXPECT_EQ(client.Logout().body, "logged_limit");
  EXPECT_EQ(client.NextSite().Word(), "OKEY_START_SURF");
  EXPECT_EQ(Control("POST", "/_control/logout-hold", "on=0")["logout_hold"], false);
  EXPECT_EQ(client.Logout().body, "logout_true");
  EXPECT_EQ(client.NextSite().body, "ERROR_NO_LOGIN");
  Control("POST", "/_control/logout-hold", "on=1");
  EXPECT_EQ(client.Logout().body, "logged_limit") << "the switch works both ways";
}

TEST_F(ExchangeServiceTest, NextSiteRefusesBadRequests) {
  Start();
  MemberClient member = Client();
  ASSERT_EQ(member.SignIn(kVip).Word(), "logged_true");
  // Spelled out because the raw Get and Post below bypass NextSite.
  const std::string path = "/e8g3xi3cnext_sitefbcx53n.php";
  const std::string good = "ph=" + NoSiteSignature(member.userId) + "&id_s=0";
  MemberClient anonymous = Client();
  MemberClient forged = Client();
  // A cookie of the right length that the service never issued.
  forged.cookie = "00000000000000000000000000000000";
  struct Case {
    const char* name;
    MemberClient* client;
    bool post;
    std::string body;
    const char* word;
  } cases[] = {
      {"GET", &member, false, "", "ERROR_NO_POST"},
      {"POST without body", &member, true, "", "ERROR_NO_POST"},
      {"no id_s", &member, true, "ph=" + NoSiteSignature(member.userId), "ERROR_NO_GET_POST"},
      {"report without echo values", &member, true, "ph=x&id_s=3", "ERROR_NO_GET_POST"},
      {"no session", &anonymous, true, good, "ERROR_NO_LOGIN"},
      {"unknown session", &forged, true, good, "ERROR_NO_LOGIN"},
      {"wrong signature", &member, true, "ph=" + NoSiteSignature("1" + member.userId) + "&id_s=0", "ERROR_NO_LOGIN"},
  };
  // The cases include a signature made for another user id ("1" prefixed to the real one), which
  // is answered as ERROR_NO_LOGIN.
  for (auto& c : cases) {
    Reply r = c.post ? c.client->Post(path, c.body) : c.client->Get(path);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.body, c.word) << c.name;
  }
  // None of the refused requests ended the member's session.
  EXPECT_EQ(member.NextSite().Word(), "OKEY_START_SURF");
}

TEST_F(ExchangeServiceTest, VisitCountsAfterItsSecondsAndEarnsByAccountType) {
  Start();
  // A one-second site, so each member's reply is that site and the wait below is short.
  const int64_t site = OnlySite(1);
  struct Case {
    const char* email;
    double credits;
    MemberClient client;
  } cases[] = {{kDemo, 0.5, Client()}, {kPro, 1, Client()}, {kVip, 4, Client()}};
  for (auto& c : cases) {
    ASSERT_EQ(c.client.SignIn(c.email).Word(), "logged_true");
    ASSERT_EQ(c.client.NextSite().Word(), "OKEY_START_SURF");
    EXPECT_EQ(c.client.Site()[7], std::to_string(site));
    // A report before the site's second has passed is refused; site_ keeps the site for the second
    // report.
    EXPECT_EQ(c.client.Report().body, "ERROR_NO_TIME") << c.email << ": reported at once";
  }
  // 1100 ms, just over the site's 1 second.
  std::this_thread::sleep_for(1100ms);
  for (auto& c : cases) {
    Reply r = c.client.Report();
    ASSERT_EQ(r.Word(), "OKEY_START_SURF") << c.email;
    EXPECT_EQ(r.Fields()[1], "1") << c.email;
    json m = Member(c.email);
    EXPECT_EQ(m["visits"], 1) << c.email;
    EXPECT_DOUBLE_EQ(m["credits"].get<double>(), c.credits) << c.email;
  }
  json visits = Control("GET", "/_control/visits");
  int credited = 0;
  for (const auto& v : visits) {
    if (!v["credited"].get<bool>()) continue;
    ++credited;
    EXPECT_GE(v["shown_ms"].get<int64_t>(), 1000);
    // The shown time is exactly the gap between issue and report, which the check above requires
    // to be at least 1000 ms.
    EXPECT_EQ(v["reported_ms"].get<int64_t>() - v["issued_ms"].get<int64_t>(), v["shown_ms"].get<int64_t>());
  }
  EXPECT_EQ(credited, 3);
  for (const auto& s : Control("GET", "/_control/sites")) {
    if (s["id"] == site) {
      // 1,000,000 is the expected starting balance of a site added through control, minus one for
      // each of the three credited visits.
      EXPECT_EQ(s["credits"], 1'000'000 - 3) << "the owner pays a credit per visit";
    }
  }
}

TEST_F(ExchangeServiceTest, RequestsTooCloseTogetherAreLimited) {
  // A minute-long interval, so the second request right after the first is refused.
  Start({"--limit-interval-ms", "60000"});
  MemberClient client = Client();
  ASSERT_EQ(client.SignIn(kPro).Word(), "logged_true");
  EXPECT_EQ(client.NextSite().Word(), "OKEY_START_SURF");
  EXPECT_EQ(client.NextSite().body, "ERROR_LIMIT");
  Control("POST", "/_control/reset-limits");
  EXPECT_EQ(client.NextSite().Word(), "OKEY_START_SURF");
}

TEST_F(ExchangeServiceTest, StopListAndOwnSiteLeaveNoSiteToShow) {
  Start();
  // The demo member's own site is left out of the eligible set.
  const int64_t demoId = Member(kDemo)["id"];
  std::set<int64_t> eligible;
  for (const auto& s : Control("GET", "/_control/sites"))
    if (s["active"].get<bool>() && s["owner"] != demoId) eligible.insert(s["id"].get<int64_t>());
  ASSERT_FALSE(eligible.empty());

  MemberClient client = Client();
  ASSERT_EQ(client.SignIn(kDemo).Word(), "logged_true");
  std::set<int64_t> shown;
  Reply r;
  // At most eligible.size() + 1 requests: with 3 eligible sites, three show them and the fourth
  // must be ERROR_NO_SITE.
  for (size_t i = 0; i <= eligible.size(); ++i) {
    r = client.NextSite();
    if (r.Word() != "OKEY_START_SURF") break;
    shown.insert(std::stoll(r.Fields()[7]));
    // Field 9 is stop-listed so that site is not offered again, which is what ends the loop.
    EXPECT_EQ(client.StopList(r.Fields()[9]).Utf8(), "Сайт добавлен в ваш личный стоп-лист");
  }
  EXPECT_EQ(r.body, "ERROR_NO_SITE");
  EXPECT_EQ(shown, eligible) << "each site once, never the member's own";
  json stop = Control("GET", "/_control/stoplist");
  EXPECT_EQ(stop.size(), eligible.size());
  for (const auto& e : stop) EXPECT_EQ(e["member"], demoId);
  // Another member can still sign in; the demo session does not block them.
  EXPECT_EQ(Client().SignIn(kPro).Word(), "logged_true");
}

TEST_F(ExchangeServiceTest, ComplaintsAreStoredForSignedInMembers) {
  Start();
  MemberClient client = Client();
  EXPECT_EQ(client.Complain("bad.test", 2).Utf8(), "Ошибка: войдите в программу, чтобы отправить запрос");
  ASSERT_EQ(client.SignIn(kPro).Word(), "logged_true");
  // Sent in mixed case and stored lower-cased, as the check on "domain" below shows.
  Reply ok = client.Complain("Bad.Test", 2);
  EXPECT_EQ(ok.Utf8(), "Жалоба принята. Спасибо!");
  // An invalid type is refused and not stored, which leaves one complaint.
  EXPECT_EQ(client.Complain("bad.test", 9).Utf8(), "Ошибка: неверные данные жалобы");
  json complaints = Control("GET", "/_control/complaints");
  ASSERT_EQ(complaints.size(), 1u);
  EXPECT_EQ(complaints[0]["member"], Member(kPro)["id"]);
  EXPECT_EQ(complaints[0]["domain"], "bad.test");
  EXPECT_EQ(complaints[0]["type"], 2);
  EXPECT_GT(complaints[0]["time_ms"].get<int64_t>(), 0);
}

TEST_F(ExchangeServiceTest, ExpiredSessionsGetNoLogin) {
  Start();
  MemberClient client = Client();
  ASSERT_EQ(client.SignIn(kVip).Word(), "logged_true");
  // The expired session no longer holds the member, so a new client can sign in.
  Control("POST", "/_control/expire-sessions");
  EXPECT_EQ(client.NextSite().body, "ERROR_NO_LOGIN");
  EXPECT_EQ(Client().SignIn(kVip).Word(), "logged_true");
}

TEST_F(ExchangeServiceTest, SessionEndsAfterItsIdleLife) {
  // A one-second idle life; the 1100 ms sleep with no requests outlasts it.
  Start({"--session-ttl", "1"});
  MemberClient client = Client();
  ASSERT_EQ(client.SignIn(kVip).Word(), "logged_true");
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(client.NextSite().body, "ERROR_NO_LOGIN");
}

// One request per fault, on a connection of its own so a drop and a reset can be told apart.
TEST_F(ExchangeServiceTest, FaultSwitchesMisbehaveAsAsked) {
  Start();
  // "Connection: close" makes the read end when the server closes, not at the ten-second default.
  const std::string version = "GET /version.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  struct Case {
    const char* fault;
    std::function<void(const RawResult&)> check;
  } cases[] = {
      {"status=503", [](const RawResult& r) { EXPECT_EQ(r.bytes.rfind("HTTP/1.1 503 ", 0), 0u) << r.bytes; }},
      {"delay-ms=300",
       [](const RawResult& r) {
         EXPECT_GE(r.elapsedMs, 300);
         // The delayed reply still ends with the normal body.
         EXPECT_EQ(r.bytes.substr(r.bytes.size() - 3), "1,5");
       }},
      {"drop=1",
       [](const RawResult& r) {
         // A drop closes the connection with no bytes and no reset; the reset case needs the RST.
         EXPECT_TRUE(r.bytes.empty());
         EXPECT_FALSE(r.reset);
       }},
      {"reset=1",
       [](const RawResult& r) {
         EXPECT_TRUE(r.bytes.empty());
         EXPECT_TRUE(r.reset);
       }},
      {"garbage=1",
       [](const RawResult& r) {
         ASSERT_EQ(r.bytes.rfind("HTTP/1.1 200 ", 0), 0u);
         std::string body = r.bytes.substr(r.bytes.find("\r\n\r\n") + 4);
         EXPECT_GE(body.size(), 1000u);
         // Counts bytes from 0x20 to 0x7E; with signed char, bytes of 0x80 and up are negative and
         // are not counted.
         size_t text = std::count_if(body.begin(), body.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
         EXPECT_EQ(text, 0u) << "no text at all";
       }},
      {"oversize=1", [](const RawResult& r) { EXPECT_GE(r.bytes.size(), 20u * 1024 * 1024); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // The case's fault is set just before its own connection.
    Control("POST", "/_control/fault", c.fault);
    c.check(RawExchange(Service().Port(), version));
  }
  // "kind=none" clears the fault, and the normal version reply shows it.
  Control("POST", "/_control/fault", "kind=none");
  EXPECT_EQ(Client().Get("/version.txt").body, "1,5");
}

TEST_F(ExchangeServiceTest, FieldsFaultShapesTheSiteReply) {
  Start();
  MemberClient client = Client();
  ASSERT_EQ(client.SignIn(kDemo).Word(), "logged_true");
  // The count cuts the site reply down or pads it out; with 15, site_ has too few fields and
  // Report would throw.
  for (int count : {15, 16, 20}) {
    Control("POST", "/_control/fault", "fields=" + std::to_string(count));
    Reply r = client.NextSite();
    EXPECT_EQ(r.Word(), "OKEY_START_SURF");
    EXPECT_EQ(r.Fields().size(), static_cast<size_t>(count));
  }
  // Without a session there is no real site to cut down; the reply still has the fields asked for.
  EXPECT_EQ(Client().NextSite().Fields().size(), 20u);
  EXPECT_EQ(client.Get("/version.txt").body, "1,5") << "only the next-site reply is shaped";
}

TEST_F(ExchangeServiceTest, FaultsSpareDemoAndControlAndCanBeLimited) {
  // A fault set on the command line hits protocol paths but leaves the demo pages, the home page
  // and control alone.
  Start({"--fault-status", "500"});
  EXPECT_EQ(Client().Get("/version.txt").status, 500) << "set from the command line";
  EXPECT_EQ(Client().Get("/demo/plain").status, 200);
  EXPECT_EQ(Client().Get("/").status, 200);
  Control("GET", "/_control/members");  // throws unless 200

  json set =
      Control("POST", "/_control/fault", R"({"kind": "status", "value": 502, "times": 1, "path": "/version.txt"})");
  EXPECT_EQ(set["status"], 502);
  EXPECT_EQ(Client().SignIn(kDemo).Word(), "logged_true") << "another path";
  EXPECT_EQ(Client().Get("/version.txt").status, 502);
  EXPECT_EQ(Client().Get("/version.txt").status, 200) << "used up";
}

TEST_F(ExchangeServiceTest, BadControlRequestsAreRefused) {
  Start();
  httplib::Client cli("127.0.0.1", Service().Port());
  // An unknown fault kind, a site with no path or domain, and broken JSON all get 400, and an
  // unknown control path gets 404.
  EXPECT_EQ(cli.Post("/_control/fault", "kind=explode", "application/x-www-form-urlencoded")->status, 400);
  EXPECT_EQ(cli.Post("/_control/site", "seconds=5", "application/x-www-form-urlencoded")->status, 400);
  EXPECT_EQ(cli.Post("/_control/fault", "{not json", "application/json")->status, 400);
  EXPECT_EQ(cli.Get("/_control/nothing")->status, 404);
}

TEST_F(ExchangeServiceTest, RequestLogRecordsEachRequestAsReceived) {
  Start();
  // Percent escapes, a raw 0xC0 byte, a quote, a backslash and a plus, to see how the log records
  // each.
  const std::string body = "name=%C0%E1&raw=\xC0\"\\+";
  // The headers are not in alphabetical order, so the expected array proves the log keeps the
  // order they arrived in.
  const std::string request =
      "POST /1z1aloba.php?x=1&y=%41 HTTP/1.1\r\nHost: 127.0.0.1\r\nZeta: last-alpha\r\n"
      "Alpha: first-alpha\r\nAccept-Language: ru\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  RawResult raw = RawExchange(Service().Port(), request);
  ASSERT_EQ(raw.bytes.rfind("HTTP/1.1 200 ", 0), 0u);
  // A control request is made here so the final loop has one that must be absent from the log.
  Control("GET", "/_control/members");

  std::vector<json> lines = LogFor("/1z1aloba.php");
  ASSERT_EQ(lines.size(), 1u);
  const json& l = lines[0];
  EXPECT_EQ(l["method"], "POST");
  EXPECT_EQ(l["query"], "x=1&y=%41");
  json expectedHeaders = json::array({{"Host", "127.0.0.1"},
                                      {"Zeta", "last-alpha"},
                                      {"Alpha", "first-alpha"},
                                      {"Accept-Language", "ru"},
                                      {"Content-Type", "application/x-www-form-urlencoded"},
                                      {"Content-Length", std::to_string(body.size())},
                                      {"Connection", "close"}});
  EXPECT_EQ(l["headers"], expectedHeaders);
  EXPECT_EQ(l["status"], 200);
  // The service logs the client's port, which RawExchange read with getsockname.
  EXPECT_EQ(l["remote_port"], raw.localPort);
  EXPECT_LE(l["start_ms"].get<int64_t>(), l["end_ms"].get<int64_t>());

  // The raw line: bytes outside printable ASCII, the quote and the backslash as \u00XX.
  std::ifstream in(Service().Dir() + "/requests.jsonl");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find(R"("body":"name=%C0%E1&raw=\u00c0\u0022\u005c+")"), std::string::npos) << text;
  for (const auto& line : Service().RequestLog())
    EXPECT_NE(line["path"].get<std::string>().rfind("/_control/", 0), 0u) << "control requests are not logged";
}

TEST_F(ExchangeServiceTest, SlowPagesDoNotHoldUpTheProtocol) {
  Start();
  std::atomic<bool> done{false};
  RawResult endless;
  std::thread reader([&] {
    // No "Connection: close", so this read ends only at its 1500 ms limit.
    endless = RawExchange(Service().Port(), "GET /demo/endless HTTP/1.1\r\nHost: x\r\n\r\n", 1500);
    done = true;
  });
  // Gives the endless request time to reach the service before the timed request.
  std::this_thread::sleep_for(200ms);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Client().Get("/version.txt").body, "1,5");
  // Answered within a second while the endless page is still streaming.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(done) << "the endless page is still loading meanwhile";
  reader.join();
  EXPECT_NE(endless.bytes.find("Transfer-Encoding: chunked"), std::string::npos);
  // Once the reader hangs up, the service notices and logs the unfinished reply.
  std::vector<json> lines = LogFor("/demo/endless");
  ASSERT_EQ(lines.size(), 1u);
  // The reader hung up, so the log line is marked as not completed.
  EXPECT_FALSE(lines[0]["completed"].get<bool>());
}

TEST_F(ExchangeServiceTest, DemoSitesAndPagesAreServed) {
  Start();
  MemberClient client = Client();
  struct {
    const char* path;
    int status;
    const char* marker;
  } pages[] = {
      {"/demo/plain", 200, "Обычная страница"},
      {"/demo/dialogs", 200, "confirm("},
      {"/demo/alert-loop", 200, "alert("},
      {"/demo/popup", 200, "window.open("},
      {"/demo/beforeunload", 200, "beforeunload"},
      {"/demo/meta-refresh", 200, "http-equiv=\"refresh\""},
      {"/demo/heavy", 200, "/demo/image.bmp?n=39"},
      {"/demo/memory", 200, "Float64Array"},
      {"/demo/image.bmp?n=3", 200, "BM"},
      {"/", 200, "<html"},
      {"/faq.php", 200, "<html"},
      {"/register.php", 200, "<html"},
      {"/kak_yeto_rabotaet.html", 200, "<html"},
      {"/nothing.php", 404, ""},
      {"/demo/../version.txt", 404, ""},
  };
  // The 404 cases use an empty marker, which find matches at 0, so only their status is checked.
  for (const auto& p : pages) {
    Reply r = client.Get(p.path);
    EXPECT_EQ(r.status, p.status) << p.path;
    EXPECT_NE(r.body.find(p.marker), std::string::npos) << p.path;
  }
  httplib::Client cli("127.0.0.1", Service().Port());
  // A plain httplib client is used because Reply keeps only the Set-Cookie header, and this check
  // needs Location.
  auto redirect = cli.Get("/demo/redirect");
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->status, 302);
  EXPECT_EQ(redirect->get_header_value("Location"), "/demo/plain?from=redirect");

  // The demo page is expected to echo these request headers in its body.
  auto headers =
      cli.Get("/demo/headers",
              {{"User-Agent", "TestAgent/1"}, {"Referer", "http://ref.test/x"}, {"Accept-Language", "ru,en;q=0.5"}});
  ASSERT_TRUE(headers);
  for (const char* shown : {"TestAgent/1", "http://ref.test/x", "ru,en;q=0.5"})
    EXPECT_NE(headers->body.find(shown), std::string::npos) << shown;
}

TEST_F(ExchangeServiceTest, SeededSitesPointAtThisService) {
  Start();
  const int64_t demoId = Member(kDemo)["id"];
  // Every seeded URL must start with this service's own /demo/ base.
  const std::string base = "http://127.0.0.1:" + std::to_string(Service().Port()) + "/demo/";
  int withReferer = 0, emptyReferer = 0, own = 0;
  httplib::Client cli("127.0.0.1", Service().Port());
  for (const auto& s : Control("GET", "/_control/sites")) {
    const std::string url = s["url"];
    EXPECT_EQ(url.rfind(base, 0), 0u) << url;
    EXPECT_GE(s["seconds"].get<int>(), 5);
    EXPECT_LE(s["seconds"].get<int>(), 20);
    withReferer += !s["referer"].get<std::string>().empty();
    emptyReferer += s["empty_referer"].get<bool>();
    own += s["owner"] == demoId;
    // Pages whose URL contains "endless" or "slow" are not fetched; each other page must answer
    // 200 or 302.
    if (url.find("endless") == std::string::npos && url.find("slow") == std::string::npos) {
      auto res = cli.Get(url.substr(url.find("/demo/")).c_str());
      ASSERT_TRUE(res) << url;
      EXPECT_TRUE(res->status == 200 || res->status == 302) << url;
    }
  }
  EXPECT_GE(withReferer, 1);
  // Exactly one seeded site has an empty referer and exactly one belongs to the demo member, with
  // four members in all.
  EXPECT_EQ(emptyReferer, 1);
  EXPECT_EQ(own, 1);
  EXPECT_EQ(Control("GET", "/_control/members").size(), 4u);
}

TEST_F(ExchangeServiceTest, DataSurvivesARestart) {
  Start();
  MemberClient client = Client();
  ASSERT_EQ(client.SignIn(kDemo).Word(), "logged_true");
  client.Complain("kept.test", 1);
  // After the restart, the complaint, the single seeding and the client's session must all still
  // be there.
  Service().Restart();
  EXPECT_EQ(Control("GET", "/_control/complaints").size(), 1u);
  EXPECT_EQ(Control("GET", "/_control/members").size(), 4u) << "seeded only once";
  EXPECT_EQ(client.NextSite().Word(), "OKEY_START_SURF") << "the session is stored too";
}

// The command line, run without the fixture.
struct ProcessRun {
  // -1 when the child did not exit normally, for example when a signal killed it.
  int exitCode = -1;
  std::string out, err;
};

// The child writes stdout and stderr to files in a fresh temporary folder and runs there, so
// relative paths such as a port file end up in it; 127 means execv failed.
ProcessRun RunService(const std::vector<std::string>& args, std::function<void(pid_t)> whileRunning = {}) {
  char tmpl[] = "/tmp/quendrix-exchange-cli-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  pid_t pid = fork();
  if (pid == 0) {
    freopen((dir + "/out").c_str(), "w", stdout);
    freopen((dir + "/err").c_str(), "w", stderr);
    chdir(dir.c_str());
    std::vector<char*> argv = {const_cast<char*>(QUENDRIX_EXCHANGE_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Runs in the parent before waitpid, so the caller can act on the live child, such as sending it
  // a signal.
  if (whileRunning) whileRunning(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  ProcessRun r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto slurp = [&](const char* name) {
    std::ifstream in(dir + "/" + name);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  r.out = slurp("out");
  r.err = slurp("err");
  // The temporary folder is removed once both outputs are read.
  std::filesystem::remove_all(dir);
  return r;
}

TEST(ExchangeCommandLineTest, BadOptionsExitWithTwo) {
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"}, {"--port", "http"}, {"--port"}, {"--bind", "192.0.2.1"}, {"--fault-status", "42"}};
  for (const auto& args : bad) {
    ProcessRun r = RunService(args);
    EXPECT_EQ(r.exitCode, 2) << args[0];
    EXPECT_NE(r.err.find("quendrix-exchange: "), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(ExchangeCommandLineTest, HelpNamesEveryOption) {
  ProcessRun r = RunService({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  // Each option must appear somewhere in the help text.
  for (const char* option :
       {"--port", "--bind", "--allow-remote", "--db", "--log", "--port-file", "--client-version", "--logout-hold",
        "--login-limit", "--session-ttl", "--limit-interval-ms", "--fault-delay-ms", "--fault-status", "--fault-drop",
        "--fault-reset", "--fault-fields", "--fault-garbage", "--fault-oversize", "--help"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST(ExchangeCommandLineTest, StopsCleanlyOnSigterm) {
  ProcessRun r = RunService({"--port", "0", "--port-file", "port"}, [](pid_t pid) {
    // The child runs in its own temporary folder; wait for it to announce itself on stdout instead.
    for (int i = 0; i < 250; ++i) {
      std::this_thread::sleep_for(20ms);
      if (kill(pid, 0) != 0) return;
      char path[64];
      snprintf(path, sizeof path, "/proc/%d/cwd/port", pid);
      if (std::filesystem::exists(path)) break;
    }
    // SIGTERM is sent even when the port file never appeared, so waitpid cannot hang.
    kill(pid, SIGTERM);
  });
  // A clean stop exits with 0 after printing the listening line, each seeded e-mail and "stopped".
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("listening on http://127.0.0.1:"), std::string::npos) << r.out;
  for (const char* email : {kDemo, kPro, kVip, kCyrillic}) EXPECT_NE(r.out.find(email), std::string::npos) << email;
  EXPECT_NE(r.out.find("stopped"), std::string::npos);
}

}  // namespace
}  // namespace quendrix::test
