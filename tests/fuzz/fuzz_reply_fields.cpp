// Splits any bytes into reply fields and reads every index up to one past the end.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "service/ReplyFields.h"

using namespace quendrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply = fuzz::Bytes(data, size);
  ReplyFields fields(reply);

  // Endings counted with CR LF as one; text after the last ending makes one more field.
  size_t endings = 0;
  std::string kept;
  for (size_t i = 0; i < reply.size(); ++i) {
    if (fuzz::IsFieldEnd(reply[i])) {
      ++endings;
      if (reply[i] == '\r' && i + 1 < reply.size() && reply[i + 1] == '\n') ++i;
    } else {
      kept += reply[i];
    }
  }
  const bool tail = !reply.empty() && !fuzz::IsFieldEnd(reply.back());
  FUZZ_CHECK(fields.Count() == endings + (tail ? 1 : 0));

  std::string joined;
  for (size_t i = 0; i <= fields.Count() + 1; ++i) {
    try {
      const Text& field = fields.At(i);
      FUZZ_CHECK(i < fields.Count());
      for (char c : field) FUZZ_CHECK(!fuzz::IsFieldEnd(c));
      joined += field;
    } catch (const ProtocolError&) {
      FUZZ_CHECK(i >= fields.Count());
    }
  }
  FUZZ_CHECK(joined == kept);  // no byte but the endings is lost or added
  return 0;
}
