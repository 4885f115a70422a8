#pragma once
// MD5 digests as text and the request signature ("ph=") of the next-site request.
#include <string>
#include <string_view>

#include "service/Cp1251.h"

namespace quendrix {

/** MD5 (RFC 1321) of the bytes, as 32 lower-case hexadecimal digits. */
std::string MD5Hex(std::string_view text);

/** The text hashed when there is no site to report: member id + salt. */
Text NoSiteSignatureSource(const Text& userId, const Text& signatureSalt);
/** The text hashed when a site is reported: member id + site id + the site salt. */
Text SiteSignatureSource(const Text& userId, const Text& siteId, const Text& siteSignatureSalt);

/** The value of the "ph=" field: the digest of the digest's digits. */
std::string SignatureValue(const Text& signatureSource);
/** The whole line, "ph=" + SignatureValue(source). */
Text SignatureLine(const Text& signatureSource);

}  // namespace quendrix
