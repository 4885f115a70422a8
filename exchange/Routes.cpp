/*
 * Dispatches each HTTP request in a fixed order. Control paths go to the control API, protocol
 * paths go through the fault queue and then to Rules, and anything else is tried as a demo page,
 * then a service page, then answered with 404. A queued fault for a protocol path is taken once
 * and its delay is waited out in 20 ms steps that end early when stopping_ reports shutdown. It
 * then becomes a dropped or reset connection, an error status, garbage, an oversize body, a fixed
 * body, or the normal reply with its field count changed.
 */
#include "exchange/Routes.h"

#include <strings.h>

#include <chrono>
#include <thread>
#include <vector>

#include "exchange/DemoPages.h"

namespace quendrix::exchange {
namespace {

constexpr const char* kNextSitePath = "/e8g3xi3cnext_sitefbcx53n.php";
constexpr const char* kCp1251Text = "text/html; charset=windows-1251";

// Protocol replies are windows-1251 text with status 200, even when the text reports an error.
HttpResponse Reply(const Text& body) { return HttpResponse::Text(200, body, kCp1251Text); }

}  // namespace

Routes::Routes(Rules& rules, Store& store, Faults& faults, std::function<bool()> stopping)
    : rules_(rules), faults_(faults), control_(rules, store, faults), stopping_(std::move(stopping)) {}

bool Routes::IsControlPath(const std::string& path) { return path.rfind("/_control/", 0) == 0; }

std::string Routes::SessionCookie(const HttpRequest& req) {
  const std::string name = std::string(Rules::kSessionCookie) + "=";
  std::string found;
  for (const auto& [k, v] : req.headers) {
    // Header names compare case-insensitively, and only names of exactly six characters can match
    // "cookie"; every Cookie header is searched, not just the first.
    if (k.size() != 6 || strncasecmp(k.c_str(), "cookie", 6) != 0) continue;
    std::string_view rest = v;
    while (!rest.empty()) {
      size_t semi = rest.find(';');
      std::string_view part = rest.substr(0, semi);
      // Without a further ';' the rest becomes empty, so this part is the last one examined.
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      if (part.rfind(name, 0) == 0) found = part.substr(name.size());  // the last one sent wins
    }
  }
  return found;
}

HttpResponse Routes::Handle(const HttpRequest& req) {
  if (IsControlPath(req.path)) return control_.Handle(req);
  if (Faults::IsProtocolPath(req.path)) {
    auto fault = faults_.Take(req.path);
    if (!fault) return Protocol(req);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(fault->delayMs);
    while (std::chrono::steady_clock::now() < until && !stopping_())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    HttpResponse r;
    // Only the first set flag counts, in the order drop, reset, status, garbage, oversize, body; a
    // fault with none of them still gets its delay and then the normal reply.
    if (fault->drop) {
      r.ending = HttpResponse::Ending::Drop;
    } else if (fault->reset) {
      r.ending = HttpResponse::Ending::Reset;
    } else if (fault->status > 0) {
      r = HttpResponse::Text(fault->status, "fault: HTTP status " + std::to_string(fault->status) + "\n", kCp1251Text);
    } else if (fault->garbage) {
      r = HttpResponse::Text(200, Faults::Garbage(4096), "application/octet-stream");
    } else if (fault->oversize) {
      r = HttpResponse::Text(200, Faults::Oversize(), kCp1251Text);
    } else if (!fault->body.empty()) {
      r = HttpResponse::Text(200, fault->body, kCp1251Text);
    } else {
      r = Protocol(req);
      // The field count applies only to the next-site path; a negative count leaves the reply as
      // Rules made it, so WithFieldCount never sees one.
      if (fault->fields >= 0 && req.path == kNextSitePath) r.body = WithFieldCount(r.body, fault->fields);
    }
    return r;
  }
  if (auto page = DemoPage(req)) return *page;
  if (auto page = ServicePage(req)) return *page;
  return HttpResponse::Text(404,
                            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>404</title></head>"
                            "<body><h1>404</h1><p>Страница не найдена.</p></body></html>\n",
                            "text/html; charset=utf-8");
}

HttpResponse Routes::Protocol(const HttpRequest& req) {
  ProtocolRequest p;
  p.isPost = req.method == "POST";
  p.body = req.body;
  p.sessionId = SessionCookie(req);
  p.remoteAddr = req.remoteAddr;

  if (req.path == "/version.txt") {
    HttpResponse r = HttpResponse::Text(200, rules_.Version(), "text/plain; charset=windows-1251");
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
  }
  if (req.path == "/setautorize.php") {
    if (Form::Parse(req.query).Get("action") == "logout") return Reply(rules_.Logout(p));
    ProtocolReply signIn = rules_.SignIn(p);
    HttpResponse r = Reply(signIn.body);
    if (!signIn.setSession.empty())
      r.headers.emplace_back("Set-Cookie",
                             std::string(Rules::kSessionCookie) + "=" + signIn.setSession + "; path=/; HttpOnly");
    return r;
  }
  if (req.path == kNextSitePath) return Reply(rules_.NextSite(p));
  if (req.path == "/1z1aloba.php") return Reply(rules_.Complaint(p));
  // Every protocol path not matched above reaches the stop-list rule.
  return Reply(rules_.AddToStopList(p));  // "/v12blx.php", the last protocol path
}

std::string Routes::WithFieldCount(const std::string& reply, int count) const {
  std::vector<std::string> fields;
  // A real site reply is split at each '|'; e.g. "OKEY_START_SURF|3|x" gives three fields. An
  // error word such as ERROR_LIMIT has no such prefix and takes the demo reply instead.
  if (reply.rfind("OKEY_START_SURF", 0) == 0) {
    size_t start = 0;
    for (size_t bar; (bar = reply.find('|', start)) != std::string::npos; start = bar + 1)
      fields.push_back(reply.substr(start, bar - start));
    fields.push_back(reply.substr(start));
  } else {
    // No real site to cut down: a plausible reply whose site id 0 makes the client report nothing.
    Site demo;
    demo.url = "/demo/plain";
    fields = {"OKEY_START_SURF",
              "0",
              Utf8ToCp1251("Демо"),
              "0",
              "0",
              Utf8ToCp1251("Простая страница"),
              "10",
              "0",
              rules_.SiteUrl(demo),
              "plain.demo.quendrix.test",
              "0",
              "0",
              "0",
              "0",
              "0",
              "0"};
  }
  // resize cuts fields off the end or pads with "0": the 16 demo fields become 14 by losing the
  // last two and 18 by gaining two zeros. A count of 0 gives an empty reply.
  fields.resize(static_cast<size_t>(count), "0");
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) out += (i ? "|" : "") + fields[i];
  return out;
}

}  // namespace quendrix::exchange
