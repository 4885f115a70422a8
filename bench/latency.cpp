// Usage: quendrix_bench_latency <host:port> [requests]
// N sequential GET /version.txt through ServiceClient (worker thread, completion on this thread's
// GLib loop) and through one plain libcurl easy handle (reused connection), same service.
// Prints median and p90 per request for each and the ratio of medians.
#include <curl/curl.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "service/ServiceClient.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
  double median, p90, total;
};

Stats Summarise(std::vector<double> v) {
  double total = 0;
  for (double x : v) total += x;
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 9 / 10], total};
}

size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <host:port> [requests]\n", argv[0]);
    return 2;
  }
  const std::string host = argv[1];
  const int n = argc > 2 ? std::max(10, std::atoi(argv[2])) : 500;
  curl_global_init(CURL_GLOBAL_DEFAULT);

  std::vector<double> client;
  {
    quendrix::ServiceClient service(host);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    int failures = 0;
    for (int i = 0; i < n + 5; ++i) {  // the first 5 warm the connection up
      const auto start = Clock::now();
      service.Get("/version.txt", [&](quendrix::ServiceResult r) {
        if (!r.Ok()) ++failures;
        g_main_loop_quit(loop);
      });
      g_main_loop_run(loop);
      if (i >= 5) client.push_back(Ms(Clock::now() - start));
    }
    g_main_loop_unref(loop);
    if (failures) std::fprintf(stderr, "service client: %d failed requests\n", failures);
  }

  std::vector<double> plain;
  {
    CURL* curl = curl_easy_init();
    const std::string url = "http://" + host + "/version.txt";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    int failures = 0;
    for (int i = 0; i < n + 5; ++i) {
      const auto start = Clock::now();
      if (curl_easy_perform(curl) != CURLE_OK) ++failures;
      if (i >= 5) plain.push_back(Ms(Clock::now() - start));
    }
    curl_easy_cleanup(curl);
    if (failures) std::fprintf(stderr, "plain libcurl: %d failed requests\n", failures);
  }

  const Stats c = Summarise(client), p = Summarise(plain);
  std::printf("latency: %d sequential GET /version.txt against %s\n", n, host.c_str());
  std::printf("  service client  median %.3f ms  p90 %.3f ms  total %.1f ms\n", c.median, c.p90, c.total);
  std::printf("  plain libcurl   median %.3f ms  p90 %.3f ms  total %.1f ms\n", p.median, p.p90, p.total);
  std::printf("  ratio client/plain (median) %.2f\n", c.median / p.median);
  std::printf("RESULT latency_client_ms=%.3f latency_curl_ms=%.3f latency_ratio=%.2f\n", c.median, p.median,
              c.median / p.median);
  curl_global_cleanup();
  return 0;
}
