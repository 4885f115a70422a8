#pragma once
// The fields of a form body or a query string, decoded the way the client encodes them: "%XX" is a
// byte, every other byte stands for itself ("+" is a plus, not a space). Values stay byte strings
// (windows-1251 from the client). Plain values; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quendrix::exchange {

class Form {
 public:
  /** Splits at "&" and at the first "=" of each part; a part without "=" is a name with an empty value. */
  static Form Parse(std::string_view body);
  /** "%XX" with two hex digits becomes that byte; anything else is copied. */
  static std::string PercentDecode(std::string_view text);

  /** The value of the first field of that name. */
  std::optional<std::string> Get(std::string_view name) const;
  bool Has(std::string_view name) const { return Get(name).has_value(); }
  const std::vector<std::pair<std::string, std::string>>& Fields() const { return fields_; }

  void Set(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace quendrix::exchange
