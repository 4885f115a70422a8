// quendrix-exchange: the local exchange service. Parses the options, opens and seeds the database,
// listens, announces itself, and serves until SIGTERM or SIGINT.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "exchange/DemoData.h"
#include "exchange/HttpServer.h"
#include "exchange/Options.h"
#include "exchange/RequestLog.h"
#include "exchange/Routes.h"
#include "exchange/Rules.h"
#include "exchange/Store.h"
#include "service/ServiceConfig.h"

using namespace quendrix::exchange;

namespace {

// Indexed by Member::type (0 webmaster, 1 pro, 2 vip); the member listing below maps any other
// type to index 0 before indexing.
const char* kTypeNames[] = {"Вебмастер", "Pro", "VIP"};

// The text after the last colon is the port. No colon gives 80, and text that is not a number or
// lies outside 1..65535 gives 8095. For example, "host:9000" gives 9000 and "host:abc" gives 8095.
int PortOf(const std::string& host) {
  size_t colon = host.rfind(':');
  if (colon == std::string::npos) return 80;
  try {
    int port = std::stoi(host.substr(colon + 1));
    return port > 0 && port < 65536 ? port : 8095;
  } catch (...) {
    return 8095;
  }
}

// Written under another name and renamed, so a reader never sees half a number.
void WritePortFile(const std::string& path, int port) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << port << "\n";
    if (!out) throw std::runtime_error("cannot write port file " + tmp);
  }
  std::filesystem::rename(tmp, path);
}

std::string UrlHost(const std::string& bind) {
  if (bind == "0.0.0.0") return "127.0.0.1";
  if (bind == "::") return "[::1]";
  return bind.find(':') != std::string::npos ? "[" + bind + "]" : bind;
}

}  // namespace

int main(int argc, char** argv) {
  const quendrix::ServiceConfig config = quendrix::ServiceConfig::FromEnvironment();
  Options options;
  try {
    options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), PortOf(config.serviceHost));
  } catch (const UsageError& e) {
    std::cerr << "quendrix-exchange: " << e.what() << "\nTry 'quendrix-exchange --help' for the options.\n";
    // The exit status is 2 for a usage error, 1 for a failure after start-up and 0 otherwise.
    return 2;
  }
  if (options.help) {
    std::cout << UsageText();
    return 0;
  }

  // Block the stop signals in every thread; the main thread takes them with sigwait.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // The mask is set before any thread exists, so every thread started later inherits it. The stop
  // signals then reach only the sigwait below, instead of ending the process from whichever thread
  // they land on.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A write to a client that has already closed its socket then fails with an error instead of
  // killing the process.
  signal(SIGPIPE, SIG_IGN);

  try {
    Store store(options.db);
    const bool seeded = SeedDemoData(store);
    RequestLog log(options.log);
    SystemClock clock;
    RulesConfig rulesConfig;
    rulesConfig.signatureSalt = config.signatureSalt;
    rulesConfig.siteSignatureSalt = config.siteSignatureSalt;
    rulesConfig.loginLimitPerMinute = options.loginLimit;
    rulesConfig.sessionTtlMs = static_cast<int64_t>(options.sessionTtlSeconds) * 1000;
    rulesConfig.limitIntervalMs = options.limitIntervalMs;
    rulesConfig.clientVersion = options.clientVersion;
    Rules rules(store, clock, rulesConfig);
    rules.SetLogoutHold(options.logoutHold);
    Faults faults(options.faults);

    // This is created only after the server, because Routes needs the server's Stopping(). The
    // server's handler dereferences it, so Listen must not come before the make_unique below.
    std::unique_ptr<Routes> routes;
    HttpServer server([&](const HttpRequest& req) { return routes->Handle(req); },
                      [&](const HttpRequest& req, const HttpOutcome& outcome) {
                        // Control paths are left out of the request log.
                        if (!Routes::IsControlPath(req.path)) log.Write(req, outcome);
                      });
    routes = std::make_unique<Routes>(rules, store, faults, [&] { return server.Stopping(); });

    // Listen returns the port it actually bound. That port is what gets announced and written to
    // the port file.
    const int port = server.Listen(options.bind, options.port);
    const std::string base = "http://" + UrlHost(options.bind) + ":" + std::to_string(port);
    rules.SetLocalBaseUrl(base);
    // Run's result overwrites this value before the join returns; false means some connection
    // thread is still running.
    bool woundDown = true;
    std::thread serving([&] { woundDown = server.Run(); });
    // The port file is written after Listen has bound, so a process that waits for this file can
    // connect at once.
    if (!options.portFile.empty()) WritePortFile(options.portFile, port);

    std::cout << "quendrix-exchange listening on " << base << "/\n"
              << "  database: " << options.db << (seeded ? " (new, seeded with demo data)" : "") << "\n";
    if (!options.log.empty()) std::cout << "  request log: " << options.log << "\n";
    std::cout << "  demo sites: " << base << "/demo/\n  members (sign in with one of these e-mails):\n";
    for (const auto& m : store.Members())
      std::cout << "    " << m.email << "  " << m.name << "  " << kTypeNames[m.type >= 0 && m.type <= 2 ? m.type : 0]
                << "\n";
    std::cout << "  client setting: QUENDRIX_SERVICE_HOST=" << UrlHost(options.bind) << ":" << port << std::endl;

    int sig = 0;
    // The main thread sleeps here until SIGTERM or SIGINT arrives. Stop has to come before the
    // join, or Run would never return.
    sigwait(&stopSignals, &sig);
    server.Stop();
    serving.join();
    std::cout << "quendrix-exchange stopped" << std::endl;
    // A connection thread that did not finish still uses the objects below; leave without destroying them.
    if (!woundDown) std::_Exit(0);
  } catch (const std::exception& e) {
    std::cerr << "quendrix-exchange: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
