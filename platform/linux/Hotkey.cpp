#include "platform/Hotkey.h"

#include <keybinder.h>

namespace quendrix {
namespace {

// keybinder keeps one handler per accelerator string for the whole process; this object owns
// at most one such binding and removes it before it goes away.
class KeybinderHotkey final : public Hotkey {
 public:
  ~KeybinderHotkey() override { Unregister(); }

  bool Register(const std::string& accelerator, std::function<void()> pressed) override {
    Unregister();
    static const bool initialised = (keybinder_init(), true);
    (void)initialised;
    pressed_ = std::move(pressed);
    if (!keybinder_bind(accelerator.c_str(), &KeybinderHotkey::OnKey, this)) {
      pressed_ = nullptr;
      return false;
    }
    accelerator_ = accelerator;
    return true;
  }

  void Unregister() override {
    if (accelerator_.empty()) return;
    keybinder_unbind(accelerator_.c_str(), &KeybinderHotkey::OnKey);
    accelerator_.clear();
    pressed_ = nullptr;
  }

 private:
  static void OnKey(const char*, void* self) {
    auto* hotkey = static_cast<KeybinderHotkey*>(self);
    if (hotkey->pressed_) hotkey->pressed_();
  }

  std::string accelerator_;
  std::function<void()> pressed_;
};

}  // namespace

std::unique_ptr<Hotkey> Hotkey::Create() { return std::make_unique<KeybinderHotkey>(); }

}  // namespace quendrix
