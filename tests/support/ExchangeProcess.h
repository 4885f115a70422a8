#pragma once
// Starts the local exchange service (build/quendrix-exchange) on 127.0.0.1 with a free port, a
// fresh database and request log in a temporary folder, and stops it when destroyed. The child
// dies with the test process (PR_SET_PDEATHSIG), so an aborted test orphans nothing.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quendrix::test {

class ExchangeProcess {
 public:
  /** Starts the service with the given extra options (e.g. {"--logout-hold"}); throws when it does not come up. */
  explicit ExchangeProcess(std::vector<std::string> extraArgs = {});
  ~ExchangeProcess();
  ExchangeProcess(const ExchangeProcess&) = delete;
  ExchangeProcess& operator=(const ExchangeProcess&) = delete;

  int Port() const { return port_; }
  /** "127.0.0.1:<port>", the value of QUENDRIX_SERVICE_HOST for a client. */
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& Dir() const { return dir_; }

  /** Every line of the request log so far, parsed. */
  std::vector<nlohmann::json> RequestLog() const;
  /** GET or POST to the service's control endpoint; returns the body. Throws on failure. */
  std::string Control(const std::string& method, const std::string& pathAndQuery, const std::string& body = "") const;

  /** Ends the service (SIGTERM, then SIGKILL) and waits for it; idempotent. */
  void Stop();
  /** Starts it again on the same port, database and log (after Stop). */
  void Restart();

 private:
  void Start();

  std::vector<std::string> extraArgs_;
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace quendrix::test
