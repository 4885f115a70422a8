#pragma once
// Where the service is and the salts its signatures use: built-in defaults that the environment
// can override (QUENDRIX_SERVICE_HOST, QUENDRIX_SIGNATURE_SALT). The local exchange service reads
// the same settings, so client and service agree by default.
#include <string>

namespace quendrix {

struct ServiceConfig {
  std::string serviceHost;        ///< host or host:port; every URL is "http://" + serviceHost + path
  std::string signatureSalt;      ///< 22 printable ASCII characters
  std::string siteSignatureSalt;  ///< signatureSalt without its first character

  /** The built-in defaults, overridden by the environment where it holds a valid value. */
  static ServiceConfig FromEnvironment();
  static bool ValidSalt(const std::string& salt);
};

}  // namespace quendrix
