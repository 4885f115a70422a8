#pragma once
// A reply of the service split into fields at every "|" and line break, numbered from 0.
#include <cstddef>
#include <string_view>
#include <vector>

#include "service/Cp1251.h"
#include "service/ProtocolError.h"

namespace quendrix {

class ReplyFields {
 public:
  ReplyFields() = default;
  /** Splits `reply`: "|", CR LF, lone CR and lone LF end a field; an ending at the very end adds none. */
  explicit ReplyFields(std::string_view reply);

  size_t Count() const { return fields_.size(); }
  /** Field i; throws ProtocolError when the reply has no such field. */
  const Text& At(size_t i) const;

 private:
  std::vector<Text> fields_;
};

}  // namespace quendrix
