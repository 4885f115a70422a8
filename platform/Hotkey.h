#pragma once
// A system-wide hotkey: works while another program has the focus. GUI thread only; the
// toolkit must be initialised before Register. The callback runs on the GUI thread.
#include <functional>
#include <memory>
#include <string>

namespace quendrix {

class Hotkey {
 public:
  virtual ~Hotkey() = default;

  /**
   * Grabs `accelerator` ("<Alt>F3" style) and calls `pressed` at each press. Registering again
   * first drops the earlier grab. False when the key cannot be grabbed (another program holds it,
   * no X11 display); the callback is then never called.
   */
  virtual bool Register(const std::string& accelerator, std::function<void()> pressed) = 0;
  /** Drops the grab; harmless when none is held. */
  virtual void Unregister() = 0;

  /** The implementation for this system. */
  static std::unique_ptr<Hotkey> Create();
};

}  // namespace quendrix
