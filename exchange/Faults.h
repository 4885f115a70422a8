#pragma once
// Ways the service misbehaves on purpose, for fault tests of the client: a delay before the reply,
// an HTTP error status, a connection closed without a reply or reset, a site reply with a set
// number of fields, random bytes, or a huge body. They apply to the protocol endpoints only (not to
// the demo sites, the service pages or the control endpoints). Set from the command line at start
// and from the control endpoint later; read by every connection thread (internally locked).
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "exchange/Form.h"

namespace quendrix::exchange {

struct FaultSettings {
  int delayMs = 0;        ///< sleep this long before answering (combines with the others)
  int status = 0;         ///< answer this HTTP status instead of the real reply
  bool drop = false;      ///< close the connection without a reply
  bool reset = false;     ///< reset the connection (RST) without a reply
  int fields = -1;        ///< next-site only: answer "OKEY_START_SURF" with exactly this many fields
  bool garbage = false;   ///< answer random non-text bytes
  bool oversize = false;  ///< answer a body of about 20 MB
  std::string body;       ///< answer exactly this text (windows-1251), status 200
  std::string path;       ///< only requests to this path; empty: every protocol endpoint
  int times = -1;         ///< how many requests it still applies to; -1: until cleared

  bool Any() const { return delayMs > 0 || status > 0 || drop || reset || fields >= 0 || garbage || oversize || !body.empty(); }
  nlohmann::json ToJson() const;

  /**
   * From control fields, named as the command-line switches without "--fault-" ("delay-ms", "status",
   * "drop", "reset", "fields", "garbage", "oversize", "body", plus "path" and "times"); "_" may stand for "-".
   * "kind=<name>" with "value=<n>" is the same as "<name>=<n>"; "kind=none" alone clears everything.
   * Throws std::invalid_argument for an unknown name or a bad number.
   */
  static FaultSettings FromForm(const Form& form);
};

class Faults {
 public:
  explicit Faults(FaultSettings initial = {}) : settings_(std::move(initial)) {}

  void Set(FaultSettings s);
  FaultSettings Get() const;
  /** The fault that applies to a request for `path`, counting it against `times`; nullopt for none. */
  std::optional<FaultSettings> Take(const std::string& path);

  static bool IsProtocolPath(const std::string& path);
  /** Random bytes, most of them outside printable ASCII. */
  static std::string Garbage(size_t size);
  /** About 20 MB of filler text. */
  static std::string Oversize();

 private:
  mutable std::mutex mutex_;
  FaultSettings settings_;
};

}  // namespace quendrix::exchange
