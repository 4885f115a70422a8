#pragma once
// The request log: one JSON object per line, appended and flushed as each exchange ends, so a test
// can read what the service received and when. Bytes outside printable ASCII are written as
// "\u00XX", one escape per byte, so the exact bytes can be recovered from the text.
// Called from every connection thread (internally locked).
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "exchange/HttpServer.h"

namespace quendrix::exchange {

class RequestLog {
 public:
  /** Opens `path` for appending; an empty path logs nothing. Throws std::runtime_error. */
  explicit RequestLog(const std::string& path);
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  void Write(const HttpRequest& req, const HttpOutcome& outcome);

  /** The JSON line for one exchange, without the newline. */
  static std::string Line(const HttpRequest& req, const HttpOutcome& outcome);
  /** A JSON string literal of the bytes, quotes included. */
  static std::string JsonBytes(std::string_view bytes);

 private:
  std::mutex mutex_;
  FILE* file_ = nullptr;
};

}  // namespace quendrix::exchange
