#pragma once
// Event pumping for GUI tests (see WxTestMain.cpp).
#include <glib.h>

#include <chrono>
#include <functional>

namespace quendrix::test {

/** Runs the GUI thread's events until done() holds or the limit passes; returns done(). */
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15));
/** Runs the GUI thread's events for the given time. */
void Pump(std::chrono::milliseconds time);

}  // namespace quendrix::test
