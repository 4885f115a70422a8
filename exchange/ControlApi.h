#pragma once
// The control interface under /_control/ for tests and demonstrations: fault switches, the logout
// hold, a look at members, sites, visits, complaints and stop lists, site changes, and dropping
// sessions or limits. Parameters come as a form body, a JSON object body or a query string; replies
// are JSON. Only loopback clients are served. Called from connection threads.
#include <nlohmann/json.hpp>
#include <string>

#include "exchange/Faults.h"
#include "exchange/Form.h"
#include "exchange/HttpServer.h"
#include "exchange/Rules.h"
#include "exchange/Store.h"

namespace quendrix::exchange {

class ControlApi {
 public:
  ControlApi(Rules& rules, Store& store, Faults& faults) : rules_(rules), store_(store), faults_(faults) {}

  HttpResponse Handle(const HttpRequest& req);

  /** The parameters of a control request: the query string, then the body (form or JSON object). */
  static Form Parameters(const HttpRequest& req);
  static bool IsLoopback(const std::string& address);

 private:
  nlohmann::json SaveSite(const Form& params);
  nlohmann::json SiteJson(const Site& s) const;

  Rules& rules_;
  Store& store_;
  Faults& faults_;
};

}  // namespace quendrix::exchange
