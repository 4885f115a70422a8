#pragma once
// The one error type that reading a reply raises: a missing field or a field that must be a
// number and is not. Callers catch it in the same place as a failed request.
#include <stdexcept>
#include <string>

namespace quendrix {

class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quendrix
