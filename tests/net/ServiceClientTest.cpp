// The HTTP client against the local exchange service on 127.0.0.1: what goes on the wire (read
// back from the service's request log), cookies, redirects, failures and ordering.
#include "service/ServiceClient.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "tests/support/ExchangeProcess.h"

namespace quendrix {
namespace {

using test::ExchangeProcess;
using nlohmann::json;

// Runs the thread's default main context until every request made so far has completed.
void RunUntilIdle(const ServiceClient& client, std::chrono::seconds limit = std::chrono::seconds(30)) {
  // Iterates the default main context without blocking and sleeps 1 ms per turn until the client
  // is idle or the limit passes. A failed ASSERT returns only from this helper, so callers go on
  // and see the missing result.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (client.Busy() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  ASSERT_FALSE(client.Busy()) << "requests did not complete";
}

// Turns the callback interface into a blocking call. If the callback never ran, it returns a
// made-up Other failure whose detail is "no completion".
ServiceResult Get(ServiceClient& client, const std::string& path) {
  std::optional<ServiceResult> out;
  client.Get(path, [&](ServiceResult r) { out = std::move(r); });
  RunUntilIdle(client);
  return out.value_or(ServiceResult{ServiceFailure::Other, 0, "no completion", {}});
}

// Posts the same two form fields the client sends when signing in.
ServiceResult SignIn(ServiceClient& client, const Text& email) {
  FormFields fields;
  fields.Add("login_name", email);
  fields.Add("login", "submit");
  std::optional<ServiceResult> out;
  client.Post("/setautorize.php", fields, [&](ServiceResult r) { out = std::move(r); });
  RunUntilIdle(client);
  return out.value_or(ServiceResult{ServiceFailure::Other, 0, "no completion", {}});
}

// The header names of a logged request that the client itself chose (the service adds its own
// peer-address entries, which never travel on the wire).
std::set<std::string> HeaderNames(const json& request) {
  // Skips the entries starting REMOTE_ or LOCAL_ that the service adds, leaving the names sent by
  // the client.
  std::set<std::string> names;
  for (const auto& h : request["headers"]) {
    std::string name = h[0];
    if (name.rfind("REMOTE_", 0) == 0 || name.rfind("LOCAL_", 0) == 0) continue;
    names.insert(name);
  }
  return names;
}

// Returns the first header with that name, or an empty string when there is none. An absent header
// and an empty one therefore look the same here.
std::string Header(const json& request, const std::string& name) {
  for (const auto& h : request["headers"])
    if (h[0] == name) return h[1];
  return {};
}

// Binding to port 0 on loopback lets the kernel pick an unused port. Closing the socket right away
// leaves that port with no listener, so a connection to it is refused.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);  // nothing listens there afterwards
  return ntohs(addr.sin_port);
}

// The log holds the three requests in order. The first request carries only the plain header set.
// After UseBrowserHeaders the POST carries the browser set, and the later GET also carries Cookie.
TEST(ServiceClient, SendsPlainHeadersUntilTheSwitchAndBrowserHeadersAfter) {
  ExchangeProcess service;
  ServiceClient client(service.Host());

  ServiceResult version = Get(client, "/version.txt");
  ASSERT_TRUE(version.Ok()) << version.detail;
  EXPECT_EQ(version.body, "1,5");

  client.UseBrowserHeaders();
  ServiceResult login = SignIn(client, "demo@quendrix.test");
  ASSERT_TRUE(login.Ok()) << login.detail;
  EXPECT_NE(login.body.find("logged_true"), Text::npos);
  ASSERT_TRUE(Get(client, "/version.txt").Ok());

  auto log = service.RequestLog();
  // Exactly three entries, so the client sent no extra or repeated requests.
  ASSERT_EQ(log.size(), 3u);
  const json& before = log[0];
  EXPECT_EQ(HeaderNames(before), (std::set<std::string>{"Host", "User-Agent", "Accept"}));
  EXPECT_EQ(Header(before, "User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
  EXPECT_EQ(Header(before, "Accept"), "text/html, */*");

  const json& post = log[1];
  EXPECT_EQ(post["method"], "POST");
  EXPECT_EQ(HeaderNames(post), (std::set<std::string>{"Host", "User-Agent", "Accept", "Accept-Language",
                                                      "Accept-Charset", "Content-Type", "Content-Length"}));
  EXPECT_EQ(Header(post, "User-Agent"),
            "Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.9.0.10) Gecko/2009042316 Firefox/3.0.10");
  EXPECT_EQ(Header(post, "Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  EXPECT_EQ(Header(post, "Accept-Language"), "ru,en-us;q=0.7,en;q=0.3");
  EXPECT_EQ(Header(post, "Accept-Charset"), "windows-1251,utf-8;q=0.7,*;q=0.7");
  EXPECT_EQ(Header(post, "Content-Type"), "application/x-www-form-urlencoded");
  // Fields are encoded in the order they were added, with '@' left as it is.
  EXPECT_EQ(post["body"], "login_name=demo@quendrix.test&login=submit");

  // After the sign-in the session cookie rides along, with the browser headers.
  const json& after = log[2];
  EXPECT_EQ(HeaderNames(after),
            (std::set<std::string>{"Host", "User-Agent", "Accept", "Accept-Language", "Accept-Charset", "Cookie"}));
}

// The session cookie from the sign-in must still be sent after the logout reply and after
// Disconnect.
TEST(ServiceClient, KeepsCookiesAcrossLogoutAndDisconnect) {
  ExchangeProcess service;
  ServiceClient client(service.Host());
  client.UseBrowserHeaders();
  ASSERT_TRUE(SignIn(client, "demo@quendrix.test").Ok());
  ServiceResult logout = Get(client, "/setautorize.php?action=logout");
  ASSERT_TRUE(logout.Ok()) << logout.detail;
  EXPECT_NE(logout.body.find("logout_true"), Text::npos);
  client.Disconnect();
  ASSERT_TRUE(Get(client, "/version.txt").Ok());

  auto log = service.RequestLog();
  ASSERT_EQ(log.size(), 3u);
  const std::string cookie = Header(log[1], "Cookie");
  EXPECT_FALSE(cookie.empty());
  EXPECT_EQ(Header(log[2], "Cookie"), cookie);
  // Disconnect made the last request open a connection of its own.
  EXPECT_EQ(log[0]["remote_port"], log[1]["remote_port"]);
  EXPECT_NE(log[1]["remote_port"], log[2]["remote_port"]);
}

// Before the switch a redirect comes back as an HttpStatus failure carrying its 3xx code. After
// the switch the redirect is followed through to a 200 reply.
TEST(ServiceClient, FollowsRedirectsOnlyAfterTheSwitch) {
  ExchangeProcess service;
  ServiceClient client(service.Host());
  ServiceResult plain = Get(client, "/demo/redirect");
  EXPECT_EQ(plain.failure, ServiceFailure::HttpStatus);
  EXPECT_GE(plain.httpStatus, 300);
  EXPECT_LT(plain.httpStatus, 400);

  client.UseBrowserHeaders();
  ServiceResult followed = Get(client, "/demo/redirect");
  ASSERT_TRUE(followed.Ok()) << followed.detail;
  EXPECT_EQ(followed.httpStatus, 200);
}

struct FailureCase {
  const char* name;
  std::vector<std::string> serviceArgs;
  ServiceFailure expected;
};

class ServiceClientFailure : public testing::TestWithParam<FailureCase> {};

// The service starts with a fault that spoils the first request. The fault is then cleared through
// the control endpoint, and the next request must succeed.
TEST_P(ServiceClientFailure, IsReportedWithItsReasonAndTheNextRequestOpensANewConnection) {
  ExchangeProcess service(GetParam().serviceArgs);
  ServiceClient client(service.Host(), 1000);
  ServiceResult failed = Get(client, "/version.txt");
  EXPECT_EQ(failed.failure, GetParam().expected) << failed.detail;

  service.Control("POST", "/_control/fault", "kind=none");
  ServiceResult next = Get(client, "/version.txt");
  ASSERT_TRUE(next.Ok()) << next.detail;
  EXPECT_EQ(next.body, "1,5");
  auto log = service.RequestLog();
  ASSERT_GE(log.size(), 1u);
  // Every earlier logged request used a different remote port from the last one, so the failure
  // closed the old connection. With a single entry the loop checks nothing.
  for (size_t i = 0; i + 1 < log.size(); ++i) EXPECT_NE(log[i]["remote_port"], log.back()["remote_port"]);
}

// A dropped connection and a reset one are both reported as Dropped.
INSTANTIATE_TEST_SUITE_P(
    Faults, ServiceClientFailure,
    testing::Values(FailureCase{"Timeout", {"--fault-delay-ms", "3000"}, ServiceFailure::Timeout},
                    FailureCase{"Status500", {"--fault-status", "500"}, ServiceFailure::HttpStatus},
                    FailureCase{"Drop", {"--fault-drop"}, ServiceFailure::Dropped},
                    FailureCase{"Reset", {"--fault-reset"}, ServiceFailure::Dropped}),
    [](const auto& info) { return info.param.name; });

// On a kept-alive connection that the service drops or resets instead of replying, the request
// fails once and is not sent again on a new connection behind the caller's back.
TEST(ServiceClient, ADroppedReusedConnectionFailsWithoutSendingTheRequestAgain) {
  // Each fault gets a fresh service. The first Get leaves a connection open that the sign-in then
  // reuses.
  for (const char* fault : {"reset=1", "drop=1"}) {
    SCOPED_TRACE(fault);
    ExchangeProcess service;
    ServiceClient client(service.Host(), 5000);
    ASSERT_TRUE(Get(client, "/version.txt").Ok());
    service.Control("POST", "/_control/fault", std::string("times=1&") + fault);
    ServiceResult failed = SignIn(client, "demo@quendrix.test");
    EXPECT_EQ(failed.failure, ServiceFailure::Dropped) << failed.detail;
    int posts = 0;
    // The bool from the comparison adds 1 per matching entry. A count of 1 shows the failed POST
    // was not resent.
    for (const auto& r : service.RequestLog()) posts += r["path"] == "/setautorize.php";
    EXPECT_EQ(posts, 1);
  }
}

// Nothing listens on the chosen port, so the failure must be Refused, not Dropped or Timeout.
TEST(ServiceClient, ReportsARefusedConnection) {
  ServiceClient client("127.0.0.1:" + std::to_string(FreePort()));
  ServiceResult r = Get(client, "/version.txt");
  EXPECT_EQ(r.failure, ServiceFailure::Refused) << r.detail;
}

// Three requests are queued at once, each held 200 ms by the service. Callbacks must run in call
// order with matching bodies. The unknown email must get no "logged_" reply, while the known one
// gets logged_true.
TEST(ServiceClient, ServesRequestsOneAtATimeInOrderEachWithItsOwnReply) {
  ExchangeProcess service({"--fault-delay-ms", "200"});
  ServiceClient client(service.Host());
  client.UseBrowserHeaders();
  std::vector<std::string> order;
  Text versionBody, knownBody, unknownBody;
  FormFields known, unknown;
  known.Add("login_name", "demo@quendrix.test");
  known.Add("login", "submit");
  unknown.Add("login_name", "nobody@quendrix.test");
  unknown.Add("login", "submit");
  client.Post("/setautorize.php", unknown, [&](ServiceResult r) { order.push_back("unknown"), unknownBody = r.body; });
  client.Get("/version.txt", [&](ServiceResult r) { order.push_back("version"), versionBody = r.body; });
  client.Post("/setautorize.php", known, [&](ServiceResult r) { order.push_back("known"), knownBody = r.body; });
  // The client reports busy as soon as requests are queued, before the loop has run.
  EXPECT_TRUE(client.Busy());
  RunUntilIdle(client);

  EXPECT_EQ(order, (std::vector<std::string>{"unknown", "version", "known"}));
  EXPECT_EQ(versionBody, "1,5");
  EXPECT_NE(knownBody.find("logged_true"), Text::npos);
  EXPECT_EQ(unknownBody.find("logged_"), Text::npos);

  auto log = service.RequestLog();
  ASSERT_EQ(log.size(), 3u);
  // Sorted by start time, each request must end no later than the next one starts, so none were in
  // flight together.
  std::sort(log.begin(), log.end(), [](const json& a, const json& b) { return a["start_ms"] < b["start_ms"]; });
  for (size_t i = 0; i + 1 < log.size(); ++i)
    EXPECT_LE(log[i]["end_ms"].get<int64_t>(), log[i + 1]["start_ms"].get<int64_t>()) << "requests overlapped";
}

// The callback must wait for this thread's main context. The thread id stays default-constructed
// until RunUntilIdle iterates the loop.
TEST(ServiceClient, CompletesOnTheCallersThreadEvenWhenItsLoopIsIdle) {
  ExchangeProcess service;
  ServiceClient client(service.Host());
  std::thread::id ranOn;
  client.Get("/version.txt", [&](ServiceResult) { ranOn = std::this_thread::get_id(); });
  // The reply arrives while this thread is not running its loop.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (service.RequestLog().empty() && std::chrono::steady_clock::now() < deadline) g_usleep(20000);
  // A further 200 ms after the request shows up in the log gives the reply time to arrive
  // unhandled.
  g_usleep(200000);
  EXPECT_EQ(ranOn, std::thread::id());
  RunUntilIdle(client);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// The client is destroyed while both requests are still pending.
TEST(ServiceClient, DropsCompletionsOfAClientThatHasGone) {
  ExchangeProcess service({"--fault-delay-ms", "300"});
  bool called = false;
  {
    ServiceClient client(service.Host());
    client.Get("/version.txt", [&](ServiceResult) { called = true; });
    client.Get("/version.txt", [&](ServiceResult) { called = true; });
  }
  // About 500 ms of pumping is longer than the 300 ms delay, so any late completion would have run
  // by now, yet no callback of the destroyed client may run.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(10000);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace quendrix
