// What a member does with the client, end to end: sign-in, surfing, the surf panel's controls,
// the complaint dialog, the change of user, a dropped session and the exit.
#include <sys/wait.h>

#include <optional>
#include <thread>

#include "tests/e2e/E2eFixture.h"

namespace e2e {
namespace {

// Headers are logged as [name, value] pairs, and names are lowercased before the compare, so name
// must be lower case. The first match wins. present tells an empty value apart from a missing
// header.
std::string Header(const Json& request, const std::string& name, bool* present = nullptr) {
  if (present) *present = false;
  for (const Json& pair : request["headers"]) {
    std::string key = pair[0].get<std::string>();
    for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (key == name) {
      if (present) *present = true;
      return pair[1].get<std::string>();
    }
  }
  return "";
}

// Wall-clock milliseconds since the epoch, the scale the tests subtract from the log's start_ms.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class Scenario : public E2eTest {
 protected:
  // 0 when no member has that address.
  int MemberId(const std::string& email) {
    for (const Json& m : ControlJson("/_control/members"))
      if (m["email"] == email) return m["id"].get<int>();
    return 0;
  }
  // In start order, so back() is the latest exchange.
  std::vector<Json> NextSiteRequests() {
    std::vector<Json> out;
    for (const Json& r : ProtocolRequests(Log()))
      if (r["path"] == kNextSite) out.push_back(r);
    return out;
  }
  // POSTs only, because the GET on the sign-in path is the logout. Index 0 is the first sign-in
  // and 1 the next.
  std::vector<Json> SignInPosts() {
    std::vector<Json> out;
    for (const Json& r : ProtocolRequests(Log()))
      if (r["path"] == kSignIn && r["method"] == "POST") out.push_back(r);
    return out;
  }
  /** One plain site of `seconds` (the rotation then serves it again and again). */
  void OnePlainSite(int seconds) {
    UseSites({{{"path", "/demo/plain"}, {"seconds", std::to_string(seconds)}, {"caption", "Plain"},
               {"domain", "plain.e2e.test"}}});
  }
};

TEST_F(Scenario, SignInByTypingTheAddressAndEnter) {
  OnePlainSite(5);
  StartClient();
  // Waiting for the bare caption first means the sign-in panel is up before any keys are sent.
  ASSERT_TRUE(WaitForCaption([](const std::string& c) { return c == "Quendrix"; }, 30s));
  TypeEmailAndEnter("demo@quendrix.test");
  ASSERT_TRUE(WaitUntil([&] { return !SignInPosts().empty(); }, 20s)) << "no sign-in request";
  // The address is in the body as typed, with '@' left unencoded.
  EXPECT_EQ(SignInPosts()[0]["body"], "login_name=demo@quendrix.test&login=submit");
  // The first site follows the start countdown.
  EXPECT_TRUE(WaitForCaptionPrefix("Quendrix - Plain - http://", 40s)) << Caption();
  ExpectAliveAndSequential();
}

// Three sites with their own referer rules; the demo page's request shows what the engine sent,
// and the service measures how long each was on screen.
TEST_F(Scenario, ThreeSitesCarryTheUserAgentAndTheirRefererAndStayTheirSeconds) {
  // emptyReferer becomes the site's empty_referer flag. expectHeader says the referer line must
  // reach the wire, and expectValue what it must hold.
  struct Site {
    std::string query, referer, emptyReferer;
    bool expectHeader;
    std::string expectValue;
  };
  // The third site has a referer and empty_referer 1, and must arrive without that value.
  const std::vector<Site> sites = {
      {"s=referer", "http://referer.e2e.test/search?q=demo", "0", true, "http://referer.e2e.test/search?q=demo"},
      {"s=none", "", "0", false, ""},
      {"s=empty", "http://referer.e2e.test/ignored", "1", false, ""},
  };
  std::vector<std::map<std::string, std::string>> specs;
  for (size_t i = 0; i < sites.size(); ++i) {
    specs.push_back({{"path", "/demo/headers?" + sites[i].query},
                     {"seconds", "3"},
                     {"caption", "Site" + std::to_string(i + 1)},
                     {"domain", "site" + std::to_string(i + 1) + ".e2e.test"},
                     {"referer", sites[i].referer},
                     {"empty_referer", sites[i].emptyReferer}});
  }
  const std::vector<int> ids = UseSites(specs);
  SignInAndWaitForSite("demo@quendrix.test");
  auto credited = [&](int id) {
    for (const Json& v : ControlJson("/_control/visits"))
      if (v["site"] == id && v["state"] == "credited") return true;
    return false;
  };
  // Each site runs 3 s, so 90 s leaves room for all three countdowns and their exchanges.
  ASSERT_TRUE(WaitUntil([&] { return credited(ids[0]) && credited(ids[1]) && credited(ids[2]); }, 90s))
      << ControlJson("/_control/visits").dump();

  // The agent must end with member/ and the id the service gave the address.
  const std::string userAgent =
      "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 QuendrixSurf/1.6 member/" +
      std::to_string(MemberId("demo@quendrix.test"));
  for (size_t i = 0; i < sites.size(); ++i) {
    SCOPED_TRACE(sites[i].query);
    std::optional<Json> page;
    for (const Json& r : Log())
      if (r["path"] == "/demo/headers" && r["query"] == sites[i].query && !page) page = r;
    ASSERT_TRUE(page) << "the page was never requested";
    EXPECT_EQ(Header(*page, "user-agent"), userAgent);
    bool present = false;
    const std::string referer = Header(*page, "referer", &present);
    if (sites[i].expectHeader) {
      EXPECT_TRUE(present);
      EXPECT_EQ(referer, sites[i].expectValue);
    } else {
      // An empty referer line may or may not reach the wire; a value never.
      EXPECT_EQ(referer, "");
    }
  }
  for (const Json& v : ControlJson("/_control/visits")) {
    if (v["state"] != "credited") continue;
    // shown_ms must reach the site's seconds in ms: a 3 s site needs 3000 or more.
    EXPECT_GE(v["shown_ms"].get<int64_t>(), v["seconds"].get<int64_t>() * 1000) << v.dump();
  }
  ExpectAliveAndSequential();
}

TEST_F(Scenario, ClickOnTheCountdownPausesAndOnThePauseSignResumes) {
  OnePlainSite(2);
  SignInAndWaitForSite("demo@quendrix.test");
  const std::string window = MainWindow();
  // Let the page settle, then pause: no exchange goes out while paused.
  std::this_thread::sleep_for(5s);
  Click(window, kCountdownFigure.x, kCountdownFigure.y);
  std::this_thread::sleep_for(2s);  // an exchange already under way still finishes
  // The baseline is taken after that wait, so a late in-flight request is not read as the cycle
  // going on.
  const size_t paused = NextSiteRequests().size();
  std::this_thread::sleep_for(10s);
  EXPECT_EQ(NextSiteRequests().size(), paused) << "the cycle went on while paused";
  Click(window, kPauseSign.x, kPauseSign.y);
  // The site's countdown is only 2 s, so 15 s is ample for an exchange after resuming.
  EXPECT_TRUE(WaitUntil([&] { return NextSiteRequests().size() > paused; }, 15s)) << "no exchange after resuming";
  ExpectAliveAndSequential();
}

TEST_F(Scenario, AltF3SkipsToTheNextExchange) {
  // 40 s on screen means the plain countdown cannot bring an exchange within the checks below.
  OnePlainSite(40);
  SignInAndWaitForSite("demo@quendrix.test");
  const size_t before = NextSiteRequests().size();
  std::this_thread::sleep_for(5s);  // the page has settled
  const int64_t pressed = NowMs();
  Sh("xdotool key alt+F3");
  // The countdown becomes 3: the next exchange comes long before the site's 40 seconds.
  ASSERT_TRUE(WaitUntil([&] { return NextSiteRequests().size() > before; }, 20s)) << "Alt+F3 did not skip";
  // Measured from the key press: under 30 s, where the countdown alone would take up to 40 s.
  EXPECT_LT(NextSiteRequests().back()["start_ms"].get<int64_t>() - pressed, 30000);
  ExpectAliveAndSequential();
}

TEST_F(Scenario, OpenInBrowserHandsTheSiteToTheSystemBrowser) {
  OnePlainSite(30);
  SignInAndWaitForSite("demo@quendrix.test");
  const std::string caption = Caption();
  const std::string url = caption.substr(caption.find("http://"));
  Click(MainWindow(), kOpenInBrowser.x, kOpenInBrowser.y);
  ASSERT_TRUE(WaitUntil([&] { return !OpenedUrls().empty(); }, 15s)) << "the system browser was not asked";
  // The recorder writes one line per call, so this one line means the browser was asked exactly
  // once, with the shown address.
  EXPECT_EQ(OpenedUrls(), url + "\n");
  ExpectAliveAndSequential();
}

TEST_F(Scenario, TheComplaintDialogSendsEachReasonAndTheStopList) {
  // type is the complaint type the service must record. 0 is the stop-list round, where no reason
  // is clicked.
  struct Case {
    const char* what;
    Point reason;  // {0,0}: none (the stop list)
    Point button;
    int type;
  };
  const Case cases[] = {
      {"laws", kReasonLaws, kSendComplaint, 2},
      {"pop-ups", kReasonPopups, kSendComplaint, 3},
      {"viruses", kReasonViruses, kSendComplaint, 1},
      {"stop list", {0, 0}, kStopList, 0},
  };
  // The only site, shown 120 s, so every round's dialog is for bad.e2e.test.
  UseSites({{{"path", "/demo/plain"}, {"seconds", "120"}, {"caption", "Plain"}, {"domain", "bad.e2e.test"}}});
  SignInAndWaitForSite("demo@quendrix.test");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both counts are taken before the click, so the waits below see only this round's new entry.
    const size_t complaints = ControlJson("/_control/complaints").size();
    const size_t stopped = ControlJson("/_control/stoplist").size();
    Click(MainWindow(), kComplain.x, kComplain.y);
    std::string dialog;
    ASSERT_TRUE(WaitUntil([&] { return !(dialog = VisibleWindow("Quendrix - Жалоба на сайт")).empty(); }, 10s))
        << "no complaint dialog";
    // The title is the fixed prefix followed by the site's domain.
    EXPECT_EQ(Sh("xdotool getwindowname " + dialog), "Quendrix - Жалоба на сайт bad.e2e.test");
    if (c.type) Click(dialog, c.reason.x, c.reason.y);
    Click(dialog, c.button.x, c.button.y);
    if (c.type) {
      ASSERT_TRUE(WaitUntil([&] { return ControlJson("/_control/complaints").size() > complaints; }, 10s));
      const Json last = ControlJson("/_control/complaints").back();
      EXPECT_EQ(last["type"], c.type);
      EXPECT_EQ(last["domain"], "bad.e2e.test");
    } else {
      ASSERT_TRUE(WaitUntil([&] { return ControlJson("/_control/stoplist").size() > stopped; }, 10s));
      // Only checks that the domain appears somewhere in the stop list's JSON.
      EXPECT_NE(ControlJson("/_control/stoplist").dump().find("bad.e2e.test"), std::string::npos);
    }
    // Every reply closes the dialog.
    EXPECT_TRUE(WaitUntil([&] { return VisibleWindow("Quendrix - Жалоба на сайт").empty(); }, 10s));
  }
  ExpectAliveAndSequential();
}

TEST_F(Scenario, ChangeOfUserLogsOutAndAnotherMemberSignsIn) {
  OnePlainSite(30);
  SignInAndWaitForSite("demo@quendrix.test");
  Click(MainWindow(), kChangeUser.x, kChangeUser.y);
  // The logout is a GET on the sign-in path.
  ASSERT_TRUE(WaitUntil([&] { return CountRequests(kSignIn, "GET") > 0; }, 15s)) << "no logout";
  ASSERT_TRUE(WaitForCaption([](const std::string& c) { return c == "Quendrix"; }, 15s)) << Caption();
  // No automatic sign-in after a change of user.
  std::this_thread::sleep_for(17s);
  // 17 s is past the 15 s after which a dropped session signs in again, so a second POST here
  // would be that retry.
  EXPECT_EQ(SignInPosts().size(), 1u);
  // The field still holds the previous address: select it and type another.
  const std::string window = MainWindow();
  Sh("xdotool windowfocus --sync " + window + " 2>/dev/null");
  // This point is taken as inside the e-mail field. ctrl+a then selects the old text so the typed
  // address replaces it.
  Click(window, 150, 157);
  Sh("xdotool key ctrl+a");
  Sh("xdotool type --delay 30 pro@quendrix.test");
  Sh("xdotool key Return");
  ASSERT_TRUE(WaitUntil([&] { return SignInPosts().size() == 2; }, 15s));
  // The second POST carries the new address.
  EXPECT_EQ(SignInPosts()[1]["body"], "login_name=pro@quendrix.test&login=submit");
  EXPECT_TRUE(WaitForCaptionPrefix("Quendrix - Plain - http://", 40s)) << Caption();
  ExpectAliveAndSequential();
}

TEST_F(Scenario, ADroppedSessionIsSignedInAgainByItself) {
  OnePlainSite(2);
  SignInAndWaitForSite("demo@quendrix.test");
  // Expired sessions make the next exchange be refused, and a 2 s site brings that exchange soon.
  Control("POST", "/_control/expire-sessions");
  // The next exchange is refused; the client logs out, returns to the sign-in panel and
  // signs the same member in again 15 s later.
  ASSERT_TRUE(WaitForCaption([](const std::string& c) { return c == "Quendrix"; }, 30s)) << Caption();
  // The second sign-in must reuse the first member's address.
  ASSERT_TRUE(WaitUntil([&] { return SignInPosts().size() == 2; }, 30s)) << "no second sign-in";
  EXPECT_EQ(SignInPosts()[1]["body"], "login_name=demo@quendrix.test&login=submit");
  EXPECT_TRUE(WaitForCaptionPrefix("Quendrix - Plain - http://", 40s)) << Caption();
  ExpectAliveAndSequential();
}

TEST_F(Scenario, ExitFromTheTrayMenuLogsOutAndEnds) {
  OnePlainSite(30);
  SignInAndWaitForSite("demo@quendrix.test");
  ExitFromTrayMenu();
  ASSERT_TRUE(WaitForClientExit(60s)) << "the client did not end";
  // The client must end on its own, normally and not by a signal.
  EXPECT_TRUE(WIFEXITED(exitStatus)) << exitStatus;
  int logouts = 0;
  for (const Json& r : Log())
    if (r["path"] == kSignIn && r["method"] == "GET" && r["query"] == "action=logout") ++logouts;
  EXPECT_EQ(logouts, 1);
  // Overlaps is called directly because ExpectAliveAndSequential would fail on a client that has
  // ended.
  EXPECT_EQ(Overlaps(Log(), 25000), "");
}

TEST_F(Scenario, ARememberedMemberIsSignedInAutomaticallyAtTheNextStart) {
  OnePlainSite(5);
  // "Запомнить меня" is ticked by default: the sign-in remembers the address.
  SignInAndWaitForSite("demo@quendrix.test");
  ExitFromTrayMenu();
  ASSERT_TRUE(WaitForClientExit(60s));
  // Taken before StartClient, so the check below means the automatic sign-in waited at least 15 s
  // after launch.
  const int64_t started = NowMs();
  StartClient();
  ASSERT_TRUE(WaitUntil([&] { return SignInPosts().size() == 2; }, 40s)) << "no automatic sign-in";
  EXPECT_GE(SignInPosts()[1]["start_ms"].get<int64_t>() - started, 15000);
  EXPECT_EQ(SignInPosts()[1]["body"], "login_name=demo@quendrix.test&login=submit");
  // The window stays in the tray; a click on the icon shows it surfing.
  std::string icon;
  ASSERT_TRUE(WaitUntil([&] { return !(icon = TrayIcon()).empty(); }, 10s));
  // Waits for a next-site exchange newer than the second sign-in, so the window shown is surfing
  // in this run.
  ASSERT_TRUE(WaitUntil([&] { return CountRequests(kNextSite) > 0 && NextSiteRequests().back()["start_ms"] > SignInPosts()[1]["start_ms"]; }, 30s));
  Click(icon, 4, 4);
  EXPECT_TRUE(WaitForCaptionPrefix("Quendrix - Plain - http://", 30s)) << Caption();
  ExpectAliveAndSequential();
}

}  // namespace
}  // namespace e2e
