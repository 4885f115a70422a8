// Usage: quendrix_bench_settings <working folder> <e-mail>
// Writes <working folder>/res/config.ini as the client leaves it for a remembered member.
#include <cstdio>

#include "settings/SettingsFile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <working folder> <e-mail>\n", argv[0]);
    return 2;
  }
  return quendrix::WriteSettingsFile(quendrix::SettingsPath(argv[1]), true, argv[2]) ? 0 : 1;
}
