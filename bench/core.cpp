// Throughput of the core functions a surf step runs: form encoding of the request body, splitting
// of the site reply, the MD5 request signature, the code-page conversion.
#include <benchmark/benchmark.h>

#include "service/Cp1251.h"
#include "service/FormFields.h"
#include "service/Md5.h"
#include "service/ReplyFields.h"

namespace {

const quendrix::Text kSiteReply =
    "OKEY_START_SURF|1234|\xc8\xe2\xe0\xed \xcf\xe5\xf2\xf0\xee\xe2|1|2048.5|\xc4\xe5\xec\xee "
    "\xf1\xe0\xe9\xf2|20|17|http://127.0.0.1:8095/demo/plain?a=1&b=2|127.0.0.1|998877|42|"
    "0123456789abcdef0123456789abcdef|http://example.test/ref|7|0\r\n";

void BM_FormEncode(benchmark::State& state) {
  for (auto _ : state) {
    quendrix::FormFields fields;
    fields.Add("ph", "d41d8cd98f00b204e9800998ecf8427e");
    fields.Add("id_s", "17");
    fields.Add("id_u", "42");
    fields.Add("shwt_u", "998877");
    fields.Add("rzhm_u", "0123456789abcdef 0123456789abcdef&=+%\xc8\xe2\xe0\xed");
    benchmark::DoNotOptimize(fields.EncodeBody());
  }
}
BENCHMARK(BM_FormEncode);

void BM_ReplySplit(benchmark::State& state) {
  for (auto _ : state) {
    quendrix::ReplyFields fields(kSiteReply);
    benchmark::DoNotOptimize(fields.Count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSiteReply.size()));
}
BENCHMARK(BM_ReplySplit);

void BM_Md5Signature(benchmark::State& state) {
  const quendrix::Text source = quendrix::SiteSignatureSource("42", "17", "Qx7tR2vL9pW4mZ6kB8nH3d");
  for (auto _ : state) benchmark::DoNotOptimize(quendrix::SignatureLine(source));
}
BENCHMARK(BM_Md5Signature);

void BM_Cp1251ToUtf8(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quendrix::Cp1251ToUtf8(kSiteReply));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSiteReply.size()));
}
BENCHMARK(BM_Cp1251ToUtf8);

}  // namespace

BENCHMARK_MAIN();
