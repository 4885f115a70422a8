#pragma once
// Turns HTTP requests into calls of the rules, the control interface and the page generators, and
// applies the configured faults to the protocol endpoints. Called from connection threads.
#include <functional>

#include "exchange/ControlApi.h"
#include "exchange/Faults.h"
#include "exchange/HttpServer.h"
#include "exchange/Rules.h"
#include "exchange/Store.h"

namespace quendrix::exchange {

class Routes {
 public:
  /** `stopping` tells a long fault delay to give up when the service shuts down. */
  Routes(Rules& rules, Store& store, Faults& faults, std::function<bool()> stopping);

  HttpResponse Handle(const HttpRequest& req);

  /** True for the paths that are not written to the request log. */
  static bool IsControlPath(const std::string& path);
  /** The value of the session cookie in the request's Cookie headers, or empty. */
  static std::string SessionCookie(const HttpRequest& req);

 private:
  HttpResponse Protocol(const HttpRequest& req);
  /** A site reply cut or padded to exactly `count` fields. */
  std::string WithFieldCount(const std::string& reply, int count) const;

  Rules& rules_;
  Faults& faults_;
  ControlApi control_;
  std::function<bool()> stopping_;
};

}  // namespace quendrix::exchange
