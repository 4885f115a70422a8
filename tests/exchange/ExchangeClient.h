#pragma once
// Clients that tests use against the exchange service on 127.0.0.1: a member's client that keeps
// the session cookie by hand and encodes forms as the real client does, and a raw socket exchange
// for what an HTTP library hides (header order, a dropped or reset connection). Test thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "service/Cp1251.h"
#include "service/FormFields.h"

namespace quendrix::test {

struct Reply {
  bool received = false;  ///< an HTTP reply arrived
  int status = 0;
  Text body;  ///< bytes as received (windows-1251 for protocol replies)
  std::string setCookie;

  std::string Utf8() const { return Cp1251ToUtf8(body); }
  /** The text before the first "|". */
  std::string Word() const { return body.substr(0, body.find('|')); }
  /** The reply split at "|". */
  std::vector<Text> Fields() const;
};

class MemberClient {
 public:
  explicit MemberClient(int port) : port_(port) {}

  Reply Get(const std::string& pathAndQuery);
  Reply Post(const std::string& path, const std::string& body);
  Reply PostForm(const std::string& path, FormFields fields) { return Post(path, fields.EncodeBody()); }

  /** Signs in with an e-mail given in UTF-8 (sent in windows-1251); keeps cookie and id on success. */
  Reply SignIn(const std::string& emailUtf8);
  Reply Logout() { return Get("/setautorize.php?action=logout"); }
  /** The next-site request in its no-site form. */
  Reply NextSite();
  /** The next-site request reporting the site of the last site reply. */
  Reply Report();
  Reply Complain(const std::string& domain, int type);
  Reply StopList(const std::string& domain);

  /** The fields of the last site reply. */
  const std::vector<Text>& Site() const { return site_; }

  std::string cookie;  ///< the session cookie's value, sent back on every request
  std::string userId;

 private:
  Reply Remember(Reply r);

  int port_;
  std::vector<Text> site_;
};

struct RawResult {
  std::string bytes;      ///< everything read until the server closed
  bool reset = false;     ///< the connection was reset (RST)
  int localPort = 0;      ///< the client side's port, as the service logs it
  int64_t elapsedMs = 0;  ///< from connect to end of reading
};

/** Sends `request` as is on a new connection and reads until the server closes it (at most timeoutMs). */
RawResult RawExchange(int port, const std::string& request, int timeoutMs = 10'000);

/** The signature value the client sends in "ph=". */
std::string NoSiteSignature(const std::string& userId);
std::string SiteSignature(const std::string& userId, const std::string& siteId);

}  // namespace quendrix::test
