#include "service/ServiceConfig.h"

#include <cstdlib>

namespace quendrix {

bool ServiceConfig::ValidSalt(const std::string& salt) {
  if (salt.size() != 22) return false;
  for (unsigned char c : salt)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

ServiceConfig ServiceConfig::FromEnvironment() {
  ServiceConfig config;
  config.serviceHost = QUENDRIX_DEFAULT_SERVICE_HOST;
  config.signatureSalt = QUENDRIX_DEFAULT_SIGNATURE_SALT;
  if (const char* host = std::getenv("QUENDRIX_SERVICE_HOST"); host && *host) config.serviceHost = host;
  // A salt of the wrong form could never match the service's; keep the default rather than sign with it.
  if (const char* salt = std::getenv("QUENDRIX_SIGNATURE_SALT"); salt && ValidSalt(salt)) config.signatureSalt = salt;
  config.siteSignatureSalt = config.signatureSalt.substr(1);
  return config;
}

}  // namespace quendrix
