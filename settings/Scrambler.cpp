/*
 * Scrambles bytes as a stream: each output byte is the input byte XORed with the key's high byte,
 * and the key then steps forward through NextKey using the scrambled byte. Both directions feed
 * the same scrambled byte into that step, so unscrambling replays the same key sequence and
 * restores the input.
 */
#include "settings/Scrambler.h"

namespace quendrix {
namespace {

// The sum is taken in 32 bits and masked to 16, so any overflow wraps around.
uint16_t NextKey(uint16_t key, unsigned char scrambled, const ScrambleParams& p) {
  return static_cast<uint16_t>((static_cast<uint32_t>(key + scrambled) * p.multiplier + p.addend) & 0xFFFF);
}

}  // namespace

ScrambleParams BuildScrambleParams() {
  // Each build-time value must fit its uint16_t field.
  static_assert(QUENDRIX_SCRAMBLE_KEY >= 0 && QUENDRIX_SCRAMBLE_KEY <= 0xFFFF, "scrambler key is 16 bits");
  static_assert(QUENDRIX_SCRAMBLE_MULTIPLIER >= 0 && QUENDRIX_SCRAMBLE_MULTIPLIER <= 0xFFFF, "multiplier is 16 bits");
  static_assert(QUENDRIX_SCRAMBLE_ADDEND >= 0 && QUENDRIX_SCRAMBLE_ADDEND <= 0xFFFF, "addend is 16 bits");
  return {QUENDRIX_SCRAMBLE_KEY, QUENDRIX_SCRAMBLE_MULTIPLIER, QUENDRIX_SCRAMBLE_ADDEND};
}

Text ScrambleText(const Text& text, ScrambleParams params) {
  Text out(text.size(), '\0');
  uint16_t key = params.key;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(static_cast<unsigned char>(text[i]) ^ (key >> 8));
    out[i] = static_cast<char>(c);
    key = NextKey(key, c, params);
  }
  return out;
}

Text UnscrambleText(const Text& text, ScrambleParams params) {
  Text out(text.size(), '\0');
  uint16_t key = params.key;
  for (size_t i = 0; i < text.size(); ++i) {
    // Here the input byte is the scrambled one, which is exactly what ScrambleText fed into
    // NextKey.
    auto c = static_cast<unsigned char>(text[i]);
    out[i] = static_cast<char>(c ^ (key >> 8));
    key = NextKey(key, c, params);
  }
  return out;
}

}  // namespace quendrix
