/*
 * Computes MD5 through OpenSSL's EVP interface as 32 lower-case hex digits and builds the
 * next-site signature by hashing a concatenated source twice.
 */
#include "service/Md5.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace quendrix {

std::string MD5Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // Throws instead of returning when OpenSSL fails or reports a size other than MD5's 16 bytes.
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1 || size != 16)
    throw std::runtime_error("MD5 digest failed");
  static const char kHex[] = "0123456789abcdef";
  std::string out(32, '0');
  for (unsigned i = 0; i < 16; ++i) {
    // Each byte becomes two digits, high nibble first: 0x3C becomes "3c".
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return out;
}

Text NoSiteSignatureSource(const Text& userId, const Text& signatureSalt) { return userId + signatureSalt; }

Text SiteSignatureSource(const Text& userId, const Text& siteId, const Text& siteSignatureSalt) {
  return userId + siteId + siteSignatureSalt;
}

// The outer digest hashes the 32 hex characters of the inner one, not its 16 raw bytes.
std::string SignatureValue(const Text& signatureSource) { return MD5Hex(MD5Hex(signatureSource)); }

Text SignatureLine(const Text& signatureSource) { return "ph=" + SignatureValue(signatureSource); }

}  // namespace quendrix
