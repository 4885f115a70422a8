/*
 * Checks that an address is a plain http or https web address and hands it to the desktop's
 * default handler through GIO; OpenUrl returns false when the check or the launch fails.
 */
#include "platform/OpenUrl.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>

namespace quendrix {

bool IsWebUrl(const std::string& url) {
  auto startsWith = [&](const std::string& scheme) {
    return url.size() > scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), url.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  };
  // No control characters or blanks: the address goes to another program as one argument.
  const bool clean = std::none_of(url.begin(), url.end(), [](char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == 0x7f;
  });
  return clean && (startsWith("http://") || startsWith("https://"));
}

bool OpenUrl(const std::string& url) {
  if (!IsWebUrl(url)) return false;
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return ok;
}

}  // namespace quendrix
