// Fault runs: the service away or misbehaving, and demo pages that fight the engine. Each run
// shows the waiting state in the window caption, recovers by itself once the fault is over, keeps
// the client alive, and never lets two of its requests overlap.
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
// process ends: the rotation goes on past every one of them.
TEST_F(Fault, HostilePagesDoNotStopTheRotation) {
  const std::vector<std::string> pages = {"/demo/endless", "/demo/alert-loop", "/demo/beforeunload", "/demo/memory"};
  std::vector<std::map<std::string, std::string>> specs;
  for (const std::string& page : pages)
    specs.push_back({{"path", page}, {"seconds", "2"}, {"caption", page.substr(6)}, {"domain", page.substr(6) + ".e2e.test"}});
  const std::vector<int> ids = UseSites(specs);
  StartClient(kShortTimeout);
  TypeEmailAndEnter("demo@quendrix.test");
  auto reported = [&](int id) {
    for (const Json& v : ControlJson("/_control/visits"))
      if (v["site"] == id && !v["reported_ms"].is_null()) return true;
    return false;
  };
  // Each one reported means the client left it and asked for the next.
  EXPECT_TRUE(WaitUntil(
      [&] {
        if (!ClientRunning()) return true;
        for (int id : ids)
          if (!reported(id)) return false;
        return true;
      },
      150s))
      << ControlJson("/_control/visits").dump() << "\ncaption: " << Caption();
  EXPECT_TRUE(WaitForCaption(ShowsSite, 30s)) << Caption();
  ExpectAliveAndSequential(kShortReadTimeoutMs);
}

}  // namespace
}  // namespace e2e
