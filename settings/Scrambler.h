#pragma once
// The byte-wise stream scrambler that keeps the remembered e-mail out of plain sight in the
// settings file. Its three 16-bit parameters are fixed at build time.
#include <cstdint>

#include "service/Cp1251.h"

namespace quendrix {

struct ScrambleParams {
  uint16_t key;
  uint16_t multiplier;
  uint16_t addend;
};

/** The parameters this build was made with. */
ScrambleParams BuildScrambleParams();

/** Same length as the input; every byte of the result feeds the key. Any length is handled in full. */
Text ScrambleText(const Text& text, ScrambleParams params = BuildScrambleParams());
/** The inverse of ScrambleText with the same parameters. */
Text UnscrambleText(const Text& text, ScrambleParams params = BuildScrambleParams());

}  // namespace quendrix
