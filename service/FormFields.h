#pragma once
// A form-field list: ordered "name=value" lines sent as the body of a form POST
// (the sign-in, next-site and complaint requests).
#include <string>
#include <vector>

#include "service/Cp1251.h"

namespace quendrix {

class FormFields {
 public:
  /** Appends the line name + "=" + value. */
  void Add(const Text& name, const Text& value);
  void Clear() { lines_.clear(); }
  bool Empty() const { return lines_.empty(); }
  const std::vector<Text>& Lines() const { return lines_; }

  /**
   * The POST body. Encodes every non-empty value in place first, so a list posted twice without
   * being rebuilt goes out encoded twice, as the service has always seen it.
   */
  Text EncodeBody();

  /** The byte rule of a form value: which bytes go out as "%XX" and which are copied. */
  static Text EncodeValue(const Text& value);

 private:
  std::vector<Text> lines_;
};

}  // namespace quendrix
