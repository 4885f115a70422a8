/*
 * Splits a reply into fields at each '|', CR, LF or CR LF pair. At gives bounds-checked access and
 * throws ProtocolError past the end.
 */
#include "service/ReplyFields.h"

#include <string>

namespace quendrix {

ReplyFields::ReplyFields(std::string_view reply) {
  Text current;
  bool open = false;  // whether a field has started since the last ending
  for (size_t i = 0; i < reply.size(); ++i) {
    char c = reply[i];
    if (c == '|' || c == '\n' || c == '\r') {
      fields_.push_back(std::move(current));
      current.clear();
      open = false;
      // CR LF is one ending, so "a\r\nb" gives "a" and "b" with no empty field between them.
      if (c == '\r' && i + 1 < reply.size() && reply[i + 1] == '\n') ++i;
    } else {
      current += c;
      open = true;
    }
  }
  // "a|" gives one field, "a||" gives two with the second empty, and an empty reply gives none.
  if (open) fields_.push_back(std::move(current));
}

const Text& ReplyFields::At(size_t i) const {
  if (i >= fields_.size())
    throw ProtocolError("reply has no field " + std::to_string(i) + " (" + std::to_string(fields_.size()) + " fields)");
  return fields_[i];
}

}  // namespace quendrix
