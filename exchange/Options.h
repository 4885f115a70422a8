#pragma once
// The command line of quendrix-exchange. Parsed once on the main thread at start.
#include <stdexcept>
#include <string>
#include <vector>

#include "exchange/Faults.h"

namespace quendrix::exchange {

struct Options {
  int port = 8095;  ///< 0: any free port
  std::string bind = "127.0.0.1";
  bool allowRemote = false;
  std::string db = "exchange.db";
  std::string log;
  std::string portFile;
  std::string clientVersion = "1,5";
  bool logoutHold = false;
  int loginLimit = 5;
  int sessionTtlSeconds = 300;
  int limitIntervalMs = 1000;
  FaultSettings faults;
  bool help = false;
};

/** A bad or unknown option; the message says which. */
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/**
 * Parses the arguments after the program name. `defaultPort` is the port of the configured service
 * host, so client and service agree without options. Throws UsageError.
 */
Options ParseOptions(const std::vector<std::string>& args, int defaultPort);
/** The --help text. */
std::string UsageText();
bool IsLoopbackAddress(const std::string& address);

}  // namespace quendrix::exchange
