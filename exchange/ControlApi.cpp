/*
 * Serves the /_control/ requests and answers each one with JSON. Handle rejects non-loopback
 * callers, merges query and body values through Parameters, and then dispatches on the path suffix
 * to read or change Faults, Rules and Store. The reads (members, sites, visits, complaints,
 * stoplist) answer any method, and fault and logout-hold report their state on any method but
 * change it only on POST. The other actions need POST. Any std::exception thrown while parsing or
 * handling becomes a 400 carrying its message, and an unmatched path or method becomes a 404.
 */
#include "exchange/ControlApi.h"

#include <map>
#include <stdexcept>

namespace quendrix::exchange {
namespace {

HttpResponse Json(int status, const nlohmann::json& j) {
  return HttpResponse::Text(status, j.dump() + "\n", "application/json; charset=utf-8");
}

HttpResponse Error(int status, const std::string& message) { return Json(status, {{"error", message}}); }

// The match is exact and case-sensitive, so anything else reads as false, including "0", "false",
// "" and "TRUE".
bool Flag(const std::string& v) { return v == "1" || v == "true" || v == "on" || v == "yes"; }

// An absent parameter gives fallback. A present one must be consumed entirely by stoll, so "12x",
// "" or an out-of-range value throws invalid_argument, which Handle turns into a 400. Leading
// blanks and a sign are accepted, since stoll takes them.
int64_t Number(const Form& f, const char* name, int64_t fallback) {
  auto v = f.Get(name);
  if (!v) return fallback;
  size_t used = 0;
  int64_t n = 0;
  try {
    n = std::stoll(*v, &used);
  } catch (...) {
    used = 0;
  }
  if (used == 0 || used != v->size()) throw std::invalid_argument(std::string("bad number for ") + name + ": " + *v);
  return n;
}

// Lowers only A to Z, so non-ASCII bytes such as Cyrillic UTF-8 pass through unchanged.
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

/** The host of an absolute http URL, or empty. */
std::string HostOf(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  size_t start = scheme + 3;
  size_t end = url.find_first_of(":/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

bool ControlApi::IsLoopback(const std::string& address) {
  // These are prefix and equality tests on the textual peer address: any 127.x address, the IPv6
  // loopback, and IPv4-mapped 127.x addresses.
  return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

Form ControlApi::Parameters(const HttpRequest& req) {
  // Query fields go in first and body fields are set after them.
  Form params = Form::Parse(req.query);
  size_t first = req.body.find_first_not_of(" \t\r\n");
  // A body whose first non-blank character is '{' is read as JSON. Anything else, including an
  // empty body, is parsed as a form.
  if (first != std::string::npos && req.body[first] == '{') {
    auto j = nlohmann::json::parse(req.body);  // throws on bad JSON; Handle answers 400
    // Flattens every value to a string. Strings stay as they are, booleans become "1" or "0" as
    // Flag reads them, null becomes empty, and numbers or nested values become their JSON text, so
    // 15 becomes "15" for Number.
    for (const auto& [k, v] : j.items()) {
      if (v.is_string())
        params.Set(k, v.get<std::string>());
      else if (v.is_boolean())
        params.Set(k, v.get<bool>() ? "1" : "0");
      else if (v.is_null())
        params.Set(k, "");
      else
        params.Set(k, v.dump());
    }
  } else {
    const Form body = Form::Parse(req.body);
    for (const auto& [k, v] : body.Fields()) params.Set(k, v);
  }
  return params;
}

HttpResponse ControlApi::Handle(const HttpRequest& req) {
  if (!IsLoopback(req.remoteAddr)) return Error(403, "control requests are served to loopback clients only");
  // The text after the prefix picks the action, so "/_control/site" gives "site".
  const std::string what = req.path.substr(std::string("/_control/").size());
  const bool post = req.method == "POST";
  try {
    const Form params = Parameters(req);
    if (what == "fault") {
      if (post) faults_.Set(FaultSettings::FromForm(params));
      return Json(200, faults_.Get().ToJson());
    }
    if (what == "logout-hold") {
      // A POST without an "on" parameter turns the hold on, and the reply shows the resulting
      // state either way.
      if (post) rules_.SetLogoutHold(Flag(params.Get("on").value_or("1")));
      return Json(200, {{"logout_hold", rules_.LogoutHold()}});
    }
    // Reaches this action only on POST; any other method falls through to the 404 at the end.
    if (what == "expire-sessions" && post) {
      rules_.ExpireSessions();
      return Json(200, {{"ok", true}});
    }
    if (what == "reset-limits" && post) {
      rules_.ResetLimits();
      return Json(200, {{"ok", true}});
    }
    if (what == "clear-sites" && post) {
      store_.DeactivateAllSites();
      return Json(200, {{"ok", true}});
    }
    if (what == "site" && post) return Json(200, SaveSite(params));
    if (what == "members") {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& m : store_.Members())
        out.push_back({{"id", m.id},
                       {"email", m.email},
                       {"name", m.name},
                       {"type", m.type},
                       {"visits", m.visits},
                       {"credits", m.credits},
                       {"credits_text", Rules::FormatCredits(m.credits)}});
      return Json(200, out);
    }
    if (what == "sites") {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& s : store_.Sites()) out.push_back(SiteJson(s));
      return Json(200, out);
    }
    if (what == "visits") {
      // Maps member ids to e-mails once for all visits. operator[] yields an empty e-mail for a
      // visit whose member id is not among the members.
      std::map<int64_t, std::string> emails;
      for (const auto& m : store_.Members()) emails[m.id] = m.email;
      nlohmann::json out = nlohmann::json::array();
      for (const auto& v : store_.Visits()) {
        nlohmann::json j = {{"id", v.id},
                            {"member", v.member},
                            {"email", emails[v.member]},
                            {"site", v.site},
                            {"seconds", v.seconds},
                            {"issued_ms", v.issuedMs},
                            {"state", v.state},
                            {"credited", v.state == "credited"}};
        // Both fields stay null until the visit is reported. shown_ms is the report time minus the
        // issue time, so issued 1000 and reported 11000 give 10000.
        j["reported_ms"] = v.reportedMs ? nlohmann::json(*v.reportedMs) : nlohmann::json(nullptr);
        j["shown_ms"] = v.reportedMs ? nlohmann::json(*v.reportedMs - v.issuedMs) : nlohmann::json(nullptr);
        out.push_back(j);
      }
      return Json(200, out);
    }
    if (what == "complaints") {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& c : store_.Complaints())
        out.push_back(
            {{"id", c.id}, {"member", c.member}, {"domain", c.domain}, {"type", c.type}, {"time_ms", c.timeMs}});
      return Json(200, out);
    }
    if (what == "stoplist") {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& e : store_.StopList())
        out.push_back({{"member", e.member}, {"domain", e.domain}, {"time_ms", e.timeMs}});
      return Json(200, out);
    }
  } catch (const std::exception& e) {
    return Error(400, e.what());
  }
  return Error(404, "no such control request: " + req.method + " " + req.path);
}

nlohmann::json ControlApi::SiteJson(const Site& s) const {
  // url comes from Rules::SiteUrl, while stored_url is the field exactly as stored.
  return {{"id", s.id},           {"url", rules_.SiteUrl(s)}, {"stored_url", s.url},  {"domain", s.domain},
          {"caption", s.caption}, {"seconds", s.seconds},     {"referer", s.referer}, {"empty_referer", s.emptyReferer},
          {"owner", s.owner},     {"credits", s.credits},     {"active", s.active}};
}

// A new site starts from 1,000,000 credits and a default caption, and an id above 0 loads the
// stored site instead, so any parameter left out keeps its current value. An id that names no site
// throws, which becomes a 400.
nlohmann::json ControlApi::SaveSite(const Form& params) {
  Site site;
  site.credits = 1'000'000;
  site.caption = "Сайт";
  if (int64_t id = Number(params, "id", 0); id > 0) {
    auto existing = store_.SiteById(id);
    if (!existing) throw std::invalid_argument("no site with id " + std::to_string(id));
    site = *existing;
  }
  if (auto v = params.Get("url")) site.url = *v;
  // Reads path after url, so path wins when both are given.
  if (auto v = params.Get("path")) site.url = *v;
  // Requires a root-relative path or an absolute URL with a non-empty host. "example.test" alone
  // has no "://" and is rejected.
  if (site.url.empty() || (site.url[0] != '/' && HostOf(site.url).empty()))
    throw std::invalid_argument("a site needs a url (http://...) or a path (/...)");
  if (auto v = params.Get("domain")) site.domain = LowerAscii(*v);
  if (site.domain.empty()) site.domain = site.url[0] == '/' ? "localhost" : LowerAscii(HostOf(site.url));
  if (auto v = params.Get("caption")) site.caption = *v;
  site.seconds = static_cast<int>(Number(params, "seconds", site.seconds));
  // A referer of "0" clears the stored referer.
  if (auto v = params.Get("referer")) site.referer = *v == "0" ? "" : *v;
  if (auto v = params.Get("empty_referer")) site.emptyReferer = Flag(*v);
  site.owner = Number(params, "owner", site.owner);
  site.credits = Number(params, "credits", site.credits);
  if (auto v = params.Get("active")) site.active = Flag(*v);
  // Copies the returned id back before building the reply, so a new site's JSON carries its new
  // id.
  site.id = store_.SaveSite(site);
  return SiteJson(site);
}

}  // namespace quendrix::exchange
