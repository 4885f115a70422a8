// Fault runs: the service away or misbehaving, and demo pages that fight the engine. Each run
// shows the waiting state in the window caption, recovers by itself once the fault is over, keeps
// the client alive, and never lets two of its requests overlap.
#include <sstream>
#include <thread>

#include "tests/e2e/E2eFixture.h"

namespace e2e {
namespace {

constexpr long kShortReadTimeoutMs = 3000;
const std::map<std::string, std::string> kShortTimeout = {{"QUENDRIX_READ_TIMEOUT_MS", std::to_string(kShortReadTimeoutMs)}};
const std::string kServerWait = "Quendrix - Ожидается соединение с сервером";

bool ShowsSite(const std::string& caption) {
  return caption.rfind("Quendrix - ", 0) == 0 && caption.find(" - http://") != std::string::npos;
}

class Fault : public E2eTest {
 protected:
  void OnePlainSite() {
    UseSites({{{"path", "/demo/plain"}, {"seconds", "2"}, {"caption", "Plain"}, {"domain", "plain.e2e.test"}}});
  }
  void SignIn() {
    StartClient(kShortTimeout);
    TypeEmailAndEnter("demo@quendrix.test");
    ASSERT_TRUE(WaitForCaption(ShowsSite, 60s)) << "no site on screen; caption: " << Caption();
  }
};

TEST_F(Fault, ServiceDownAtStartThenUp) {
  OnePlainSite();
  service->Stop();
  StartClient(kShortTimeout);
  TypeEmailAndEnter("demo@quendrix.test");
  // The sign-in panel waits and counts down to a new attempt.
  std::this_thread::sleep_for(8s);
  EXPECT_EQ(Caption(), "Quendrix");
  EXPECT_TRUE(ClientRunning());
  service->Restart();
  EXPECT_TRUE(WaitForCaption(ShowsSite, 60s)) << "not signed in once the service came up: " << Caption();
  ExpectAliveAndSequential(kShortReadTimeoutMs);
}

TEST_F(Fault, ServiceKilledInTheMiddleOfASessionThenBack) {
  OnePlainSite();
  SignIn();
  service->Stop();
  EXPECT_TRUE(WaitForCaption([](const std::string& c) { return c == kServerWait; }, 30s)) << Caption();
  EXPECT_TRUE(ClientRunning());
  service->Restart();
  EXPECT_TRUE(WaitForCaption(ShowsSite, 60s)) << "no site once the service was back: " << Caption();
  ExpectAliveAndSequential(kShortReadTimeoutMs);
}

struct ReplyFault {
  const char* name;
  const char* settings;  // for /_control/fault, on the next-site endpoint, once
  const char* state;     // the caption while it lasts
};

// A failed request waits for the server; a reply with none of the words refuses the session, and
// the client goes back to the sign-in panel to sign in again by itself.
const ReplyFault kReplyFaults[] = {
    {"DelayPastTheReadTimeout", "delay-ms=8000", "Quendrix - Ожидается соединение с сервером"},
    {"Http500", "status=500", "Quendrix - Ожидается соединение с сервером"},
    {"FifteenFields", "fields=15", "Quendrix - Ожидается соединение с сервером"},
    {"ResetConnection", "reset=1", "Quendrix - Ожидается соединение с сервером"},
    {"DroppedConnection", "drop=1", "Quendrix - Ожидается соединение с сервером"},
    {"GarbageBytes", "garbage=1", "Quendrix"},
    {"OversizedBody", "oversize=1", "Quendrix"},
};

class ReplyFaults : public Fault, public testing::WithParamInterface<ReplyFault> {};

TEST_P(ReplyFaults, ShowTheWaitingStateAndRecover) {
  const ReplyFault& f = GetParam();
  OnePlainSite();
  SignIn();
  Control("POST", "/_control/fault", std::string("path=") + kNextSite + "&times=1&" + f.settings);
  const std::string state = f.state;
  ASSERT_TRUE(WaitForCaption([&](const std::string& c) { return c == state; }, 40s))
      << "expected " << state << ", caption " << Caption();
  EXPECT_TRUE(ClientRunning());
  EXPECT_TRUE(WaitForCaption(ShowsSite, 60s)) << "no recovery: " << Caption();
  ExpectAliveAndSequential(kShortReadTimeoutMs);
}

INSTANTIATE_TEST_SUITE_P(E2e, ReplyFaults, testing::ValuesIn(kReplyFaults),
                         [](const testing::TestParamInfo<ReplyFault>& info) { return std::string(info.param.name); });

// Pages that never stop loading, loop alert(), ask before leaving, and grow until their web
// process is ended (shown long enough for that): the rotation goes on past every one of them.
TEST_F(Fault, HostilePagesDoNotStopTheRotation) {
  const std::vector<std::pair<std::string, int>> pages = {
      {"/demo/endless", 2}, {"/demo/alert-loop", 2}, {"/demo/beforeunload", 2}, {"/demo/memory", 30}};
  std::vector<std::map<std::string, std::string>> specs;
  for (const auto& [page, seconds] : pages)
    specs.push_back({{"path", page}, {"seconds", std::to_string(seconds)}, {"caption", page.substr(6)},
                     {"domain", page.substr(6) + ".e2e.test"}});
  const std::vector<int> ids = UseSites(specs);
  StartClient(kShortTimeout);
  TypeEmailAndEnter("demo@quendrix.test");
  auto reported = [&](int id) {
    for (const Json& v : ControlJson("/_control/visits"))
      if (v["site"] == id && !v["reported_ms"].is_null()) return true;
    return false;
  };
  auto webProcesses = [&] {
    return Sh("pgrep -g " + std::to_string(pid) + " -f WebKitWebProcess | sort");
  };
  // The engine's processes while the growing page is on screen.
  std::string growing;
  EXPECT_TRUE(WaitUntil(
      [&] {
        if (!ClientRunning()) return true;
        if (growing.empty() && Caption().find("/demo/memory") != std::string::npos) growing = webProcesses();
        for (int id : ids)
          if (!reported(id)) return false;
        return true;
      },
      180s))
      << ControlJson("/_control/visits").dump() << "\ncaption: " << Caption();
  EXPECT_TRUE(WaitForCaption(ShowsSite, 30s)) << Caption();
  ASSERT_FALSE(growing.empty()) << "no web process seen while the growing page was shown";
  // The process that held the growing page has ended.
  const std::string now = webProcesses();
  std::istringstream before(growing);
  bool ended = false;
  for (std::string p; std::getline(before, p);) ended |= now.find(p) == std::string::npos;
  EXPECT_TRUE(ended) << "web processes then: " << growing << ", now: " << now;
  ExpectAliveAndSequential(kShortReadTimeoutMs);
}

}  // namespace
}  // namespace e2e
