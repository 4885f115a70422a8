#include "service/Cp1251.h"

#include <cerrno>
#include <iconv.h>

namespace quendrix {
namespace {

// Converts with iconv, putting `replacement` in place of each input unit it cannot convert
// (`skip` bytes of input are passed over for it).
std::string Convert(const char* to, const char* from, std::string_view in, std::string_view replacement) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
  std::string out;
  out.reserve(in.size() * 2);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buf[1024];
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, dst - buf);
    if (rc == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: an unconvertible or broken unit. Skip one whole UTF-8 sequence when
      // reading UTF-8, else one byte.
      size_t skip = 1;
      if (std::string_view(from) == "UTF-8") {
        unsigned char lead = static_cast<unsigned char>(*src);
        skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        for (size_t i = 1; i < skip && i < srcLeft; ++i)
          if ((static_cast<unsigned char>(src[i]) & 0xC0) != 0x80) { skip = i; break; }
        if (skip > srcLeft) skip = srcLeft;
      }
      out.append(replacement);
      src += skip;
      srcLeft -= skip;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view text) { return Convert("UTF-8", "CP1251", text, "\xEF\xBF\xBD"); }

Text Utf8ToCp1251(std::string_view utf8) { return Convert("CP1251", "UTF-8", utf8, "?"); }

}  // namespace quendrix
