#pragma once
// The one HTTP client of the process, shared by every exchange with the service.
//
// Requests run one at a time on a worker thread of the client's own (libcurl); a request made
// while another is in flight waits for its turn, in order. Each completion runs on the thread
// that made the request, through that thread's default GLib main context (the GUI thread under
// wx/GTK), so callers never block and never nest an event loop. Create, use and destroy the
// client on one thread; completions still queued when it is destroyed are dropped.
//
// Cookies live in memory for the life of the client and survive Disconnect and logout.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "service/Cp1251.h"
#include "service/FormFields.h"

namespace quendrix {

/** Why a request failed. */
enum class ServiceFailure {
  None,
  Refused,     ///< the connection could not be made
  Timeout,     ///< no byte for the whole read time-out
  Dropped,     ///< the connection broke before the reply was complete
  HttpStatus,  ///< the reply's status was not a success
  Other,       ///< anything else the transfer reported
};

/** The outcome of one request: the reply body as windows-1251 bytes, or why there is none. */
struct ServiceResult {
  ServiceFailure failure = ServiceFailure::None;
  long httpStatus = 0;
  std::string detail;  ///< a diagnostic text, never shown to the member
  Text body;

  bool Ok() const { return failure == ServiceFailure::None; }
};

class ServiceClient {
 public:
  using Completion = std::function<void(ServiceResult)>;
  static constexpr long kDefaultReadTimeoutMs = 25000;

  /** serviceHost is "host" or "host:port"; every URL is "http://" + serviceHost + path. */
  explicit ServiceClient(std::string serviceHost, long readTimeoutMs = kDefaultReadTimeoutMs);
  ~ServiceClient();
  ServiceClient(const ServiceClient&) = delete;
  ServiceClient& operator=(const ServiceClient&) = delete;

  /** GET "http://" + host + pathAndQuery. */
  void Get(const std::string& pathAndQuery, Completion done);
  /**
   * POST of a form-field list. The list's values are encoded in place now, as the body is built,
   * so posting the same list again encodes them again.
   */
  void Post(const std::string& path, FormFields& fields, Completion done);

  /**
   * From now on requests carry the browser-like User-Agent, Accept, Accept-Language and
   * Accept-Charset and follow redirects. Applies to requests made after the call.
   */
  void UseBrowserHeaders();
  bool BrowserHeaders() const { return browserHeaders_; }

  /** Closes the open connection once the request in flight (if any) ends; the next one opens anew. */
  void Disconnect();

  /** True while a request is in flight or waiting. */
  bool Busy() const;

  const std::string& ServiceHost() const { return host_; }
  long ReadTimeoutMs() const { return readTimeoutMs_; }

 private:
  struct Worker;

  void Enqueue(std::string url, bool post, Text body, Completion done);

  std::string host_;
  long readTimeoutMs_;
  bool browserHeaders_ = false;
  std::shared_ptr<Worker> worker_;
};

}  // namespace quendrix
