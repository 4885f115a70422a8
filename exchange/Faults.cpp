/*
 * Turns control fields into FaultSettings and keeps the live settings under a mutex for connection
 * threads. FromForm normalizes each name with CanonicalName and passes it to Apply, which throws
 * std::invalid_argument for an unknown name or a bad number. Take is the per-request gate that
 * hands out a copy and counts down times.
 */
#include "exchange/Faults.h"

#include "service/Cp1251.h"

#include <random>
#include <stdexcept>

namespace quendrix::exchange {
namespace {

// The whole string must be a number within [min, max]. "12x" fails because used stops short, and
// any stoi throw sets used = 0 so it fails the same check.
int ParseCount(const std::string& name, const std::string& value, int min, int max) {
  size_t used = 0;
  int n = 0;
  try {
    n = std::stoi(value, &used);
  } catch (...) {
    used = 0;
  }
  if (used == 0 || used != value.size() || n < min || n > max)
    throw std::invalid_argument("bad value for " + name + ": \"" + value + "\"");
  return n;
}

// A bare switch such as "drop" arrives with an empty value and means on. Only "0", "false" and
// "off" turn a flag off, so "no" also means on.
bool ParseFlag(const std::string& value) {
  return value.empty() || (value != "0" && value != "false" && value != "off");
}

// Example: "fault_delay" becomes "fault-delay", then "delay", then "delay-ms".
std::string CanonicalName(std::string name) {
  for (char& c : name)
    if (c == '_') c = '-';
  if (name.rfind("fault-", 0) == 0) name.erase(0, 6);
  if (name == "delay") name = "delay-ms";
  return name;
}

void Apply(FaultSettings& s, const std::string& name, const std::string& value) {
  if (name == "delay-ms")
    s.delayMs = ParseCount(name, value, 0, 600'000);
  else if (name == "status")
    s.status = ParseCount(name, value, 100, 599);
  else if (name == "fields")
    s.fields = ParseCount(name, value, 0, 1000);
  else if (name == "times")
    s.times = ParseCount(name, value, -1, 1'000'000);
  else if (name == "drop")
    s.drop = ParseFlag(value);
  else if (name == "reset")
    s.reset = ParseFlag(value);
  else if (name == "garbage")
    s.garbage = ParseFlag(value);
  else if (name == "oversize")
    s.oversize = ParseFlag(value);
  else if (name == "body")
    s.body = value;
  else if (name == "path")
    s.path = value;
  else
    throw std::invalid_argument("unknown fault \"" + name + "\"");
}

}  // namespace

nlohmann::json FaultSettings::ToJson() const {
  // The body goes through Cp1251ToUtf8 because nlohmann::json's dump expects UTF-8 text.
  return {{"delay_ms", delayMs}, {"status", status},     {"drop", drop}, {"reset", reset}, {"fields", fields},
          {"garbage", garbage},  {"oversize", oversize}, {"body", Cp1251ToUtf8(body)}, {"path", path}, {"times", times}, {"active", Any()}};
}

FaultSettings FaultSettings::FromForm(const Form& form) {
  FaultSettings s;
  auto kind = form.Get("kind");
  // The kind/value pair is applied before the named fields, so a named field later overrides it.
  // kind=none with no other fields leaves every setting at its default.
  if (kind && *kind != "none") Apply(s, CanonicalName(*kind), form.Get("value").value_or(""));
  for (const auto& [name, value] : form.Fields()) {
    if (name == "kind" || name == "value") continue;
    Apply(s, CanonicalName(name), value);
  }
  return s;
}

void Faults::Set(FaultSettings s) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(s);
}

FaultSettings Faults::Get() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

std::optional<FaultSettings> Faults::Take(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Any ignores path and times, so settings holding only those never fire. times == 0 means used
  // up.
  if (!settings_.Any() || !IsProtocolPath(path) || settings_.times == 0) return std::nullopt;
  if (!settings_.path.empty() && settings_.path != path) return std::nullopt;
  FaultSettings taken = settings_;
  // Example: times = 2 faults two requests, and the second decrement reaches 0 and resets
  // settings_ to defaults. -1 never counts down.
  if (settings_.times > 0 && --settings_.times == 0) settings_ = FaultSettings{};
  return taken;
}

// Exact, case-sensitive match on the path without query. Take never hands a fault to any other
// path.
bool Faults::IsProtocolPath(const std::string& path) {
  return path == "/version.txt" || path == "/setautorize.php" || path == "/e8g3xi3cnext_sitefbcx53n.php" ||
         path == "/1z1aloba.php" || path == "/v12blx.php";
}

std::string Faults::Garbage(size_t size) {
  std::random_device rd;
  std::mt19937 gen(rd());
  std::uniform_int_distribution<int> byte(0x80, 0xFF);
  std::uniform_int_distribution<int> low(0x00, 0x1F);
  std::string out(size, '\0');
  // Mostly high bytes and control bytes, never a reply word or a "|".
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i % 3 == 0 ? low(gen) : byte(gen));
  return out;
}

std::string Faults::Oversize() {
  const std::string line = "This reply is far larger than any reply of the protocol. 0123456789abcdef\r\n";
  std::string out;
  const size_t target = 20 * 1024 * 1024;
  out.reserve(target + line.size());
  while (out.size() < target) out += line;
  return out;
}

}  // namespace quendrix::exchange
