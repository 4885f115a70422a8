#pragma once
// The application-wide sink for errors that escape an event handler: it drops them, leaving no
// message and no trace, and the client goes on. One instance, created at start-up and kept for
// the life of the process; called on the GUI thread by the application object.
#include <exception>

class TExceptclass {
 public:
  /** Takes the error that escaped a handler and does nothing with it. */
  void AppException(std::exception_ptr) {}
};
