/*
 * Test-side clients for the exchange service on the loopback address, built on httplib and on a
 * plain socket. MemberClient opens a fresh httplib client for every request and sends its
 * remembered session cookie by hand. Each reply passes through Remember, which picks up a new
 * "qsid" cookie and the fields of the latest site reply. SignIn stores the user id, NextSite uses
 * it, and Report needs both it and a stored site reply. RawExchange skips HTTP handling altogether
 * and returns the bytes, any reset and the timing of one connection.
 */
#include "tests/exchange/ExchangeClient.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "service/Md5.h"
#include "service/ServiceConfig.h"

namespace quendrix::test {
namespace {

// The path shared by NextSite and Report, which differ only in their form fields.
const std::string kNextSite = "/e8g3xi3cnext_sitefbcx53n.php";

// With no response (connection failure or timeout), the Reply stays at received=false, status 0
// and an empty body.
Reply FromResult(const httplib::Result& res) {
  Reply r;
  if (!res) return r;
  r.received = true;
  r.status = res->status;
  r.body = res->body;
  r.setCookie = res->get_header_value("Set-Cookie");
  return r;
}

// An empty cookie sends no Cookie header, so a client that never signed in looks anonymous to the
// service.
httplib::Headers CookieHeader(const std::string& cookie) {
  httplib::Headers h;
  if (!cookie.empty()) h.emplace("Cookie", "qsid=" + cookie);
  return h;
}

}  // namespace

// Every '|' ends a field, and the text after the last one is always pushed: "a|b|" gives
// {"a","b",""} and an empty body gives {""}.
std::vector<Text> Reply::Fields() const {
  std::vector<Text> out;
  size_t start = 0;
  for (size_t bar; (bar = body.find('|', start)) != std::string::npos; start = bar + 1)
    out.push_back(body.substr(start, bar - start));
  out.push_back(body.substr(start));
  return out;
}

// The config is read from the environment on each call, so the salt is whatever the test process's
// environment provides.
std::string NoSiteSignature(const std::string& userId) {
  return SignatureValue(NoSiteSignatureSource(userId, ServiceConfig::FromEnvironment().signatureSalt));
}

std::string SiteSignature(const std::string& userId, const std::string& siteId) {
  return SignatureValue(SiteSignatureSource(userId, siteId, ServiceConfig::FromEnvironment().siteSignatureSalt));
}

// No connection is reused between requests; the only state carried from one request to the next is
// the cookie and site kept by Remember.
Reply MemberClient::Get(const std::string& pathAndQuery) {
  httplib::Client cli("127.0.0.1", port_);
  cli.set_read_timeout(30, 0);
  return Remember(FromResult(cli.Get(pathAndQuery.c_str(), CookieHeader(cookie))));
}

Reply MemberClient::Post(const std::string& path, const std::string& body) {
  httplib::Client cli("127.0.0.1", port_);
  cli.set_read_timeout(30, 0);
  return Remember(FromResult(cli.Post(path.c_str(), CookieHeader(cookie), body, "application/x-www-form-urlencoded")));
}

Reply MemberClient::Remember(Reply r) {
  // From "qsid=abc; path=/" this takes 5 characters in and stops before ';', giving "abc"; without
  // a ';', find gives npos and the substring runs to the end.
  if (r.setCookie.rfind("qsid=", 0) == 0) cookie = r.setCookie.substr(5, r.setCookie.find(';') - 5);
  // Only successful site replies replace site_, so an error reply such as ERROR_NO_TIME leaves the
  // previous site ready for another Report.
  if (r.body.rfind("OKEY_START_SURF|", 0) == 0) site_ = r.Fields();
  return r;
}

Reply MemberClient::SignIn(const std::string& emailUtf8) {
  FormFields f;
  f.Add("login_name", Utf8ToCp1251(emailUtf8));
  f.Add("login", "submit");
  Reply r = PostForm("/setautorize.php", f);
  // userId changes only on "logged_true", and at(1) throws if that reply has no second field.
  if (r.Word() == "logged_true") userId = r.Fields().at(1);
  return r;
}

Reply MemberClient::NextSite() {
  FormFields f;
  // The no-site form: id_s "0" with a signature over the user id alone.
  f.Add("ph", NoSiteSignature(userId));
  f.Add("id_s", "0");
  return PostForm(kNextSite, f);
}

Reply MemberClient::Report() {
  // A reply with fewer than 16 fields, or no site reply yet, makes Report throw instead of
  // indexing past the end.
  if (site_.size() < 16) throw std::logic_error("no site to report");
  FormFields f;
  // The signature covers the site id from field 7, and fields 10, 11 and 12 are echoed back under
  // their own names.
  f.Add("ph", SiteSignature(userId, site_[7]));
  f.Add("id_s", site_[7]);
  f.Add("id_u", site_[11]);
  f.Add("shwt_u", site_[10]);
  f.Add("rzhm_u", site_[12]);
  return PostForm(kNextSite, f);
}

Reply MemberClient::Complain(const std::string& domain, int type) {
  FormFields f;
  f.Add("add_banned", "submit");
  f.Add("domain", domain);
  f.Add("type_ban", std::to_string(type));
  return PostForm("/1z1aloba.php", f);
}

Reply MemberClient::StopList(const std::string& domain) {
  FormFields f;
  f.Add("add_stoplist", "submit");
  f.Add("domain", domain);
  return PostForm("/v12blx.php", f);
}

RawResult RawExchange(int port, const std::string& request, int timeoutMs) {
  RawResult result;
  auto start = std::chrono::steady_clock::now();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The socket is closed before throwing, so a failed connect does not leak the descriptor.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("connect failed");
  }
  sockaddr_in local{};
  socklen_t len = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
  result.localPort = ntohs(local.sin_port);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // The deadline counts from before the socket was made, so connect time uses up the budget: with
  // 1500 ms and a 10 ms connect, 1490 ms are left for reading.
  auto deadline = start + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // errno is read only when recv failed; a reset is marked, while n == 0 means the server closed
    // normally.
    if (n < 0 && errno == ECONNRESET) result.reset = true;
    if (n <= 0) break;
    result.bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // Covers socket creation through close, including any wait for the deadline.
  result.elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace quendrix::test
