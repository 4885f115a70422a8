// A sign-in reply as the client takes it: the word, then for "logged_true" the member id and
// user agent; and the same bytes as a logout reply.
#include <cstdint>
#include <optional>

#include "FuzzCheck.h"
#include "service/Decimal.h"
#include "service/Replies.h"

using namespace quendrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body = fuzz::Bytes(data, size);

  LogoutWord logout = ClassifyLogout(body);
  FUZZ_CHECK(LogoutAccepted(logout) == (logout != LogoutWord::LoggedLimit));

  if (ClassifyLogin(body) != LoginWord::LoggedTrue) return 0;
  ReplyFields fields(body);
  std::optional<LoginSuccess> success;
  try {
    success = ReadLoginSuccess(fields);
  } catch (const ProtocolError&) {
    // A missing field or an id that is neither empty nor a decimal.
    bool badId = false;
    if (fields.Count() > 1 && !fields.At(1).empty()) {
      try {
        ParseDecimal(fields.At(1));
      } catch (const ProtocolError&) {
        badId = true;
      }
    }
    FUZZ_CHECK(fields.Count() < 3 || badId);
    return 0;
  }
  if (success) {
    FUZZ_CHECK(success->userId == fields.At(1) && ParseDecimal(success->userId) > 0);
    FUZZ_CHECK(success->userAgent == fields.At(2));
  } else {
    FUZZ_CHECK(fields.At(1).empty() || ParseDecimal(fields.At(1)) <= 0);
  }
  return 0;
}
