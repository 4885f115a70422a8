/*
 * Parses the command-line arguments into Options and checks the listening address. Each name is
 * looked up in two tables of lambdas that write into the local Options: withValue for options with
 * a value and flags for switches. A value follows as the next argument or inline after "=". Checks
 * across options run once after the loop, so options may come in any order.
 */
#include "exchange/Options.h"

#include <arpa/inet.h>

#include <cstring>
#include <functional>
#include <map>

namespace quendrix::exchange {
namespace {

// Parsing into long long lets values beyond int reach the range check before the cast.
// "99999999999" for --port fails with the range message, and a number too big even for stoll
// throws and fails the same way.
int ParseInt(const std::string& option, const std::string& value, int min, int max) {
  size_t used = 0;
  long long n = 0;
  try {
    n = std::stoll(value, &used);
  } catch (...) {
    used = 0;
  }
  if (used == 0 || used != value.size() || n < min || n > max)
    throw UsageError("option " + option + " needs a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not \"" + value + "\"");
  return static_cast<int>(n);
}

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    in6_addr loop = IN6ADDR_LOOPBACK_INIT;
    return memcmp(&v6, &loop, sizeof v6) == 0;
  }
  return false;
}

// The fault list names only the command-line faults. body, path and times are read only by
// FaultSettings::FromForm from control fields.
std::string UsageText() {
  return R"(Usage: quendrix-exchange [options]

The local exchange service: the protocol endpoints of the surf client, members and sessions,
site rotation and credits, complaints and stop lists, demo sites under /demo/, all on loopback.

Options:
  --port N               port to listen on (default: the port of QUENDRIX_SERVICE_HOST, else 8095);
                         0 picks a free port
  --bind ADDR            address to listen on (default 127.0.0.1); only loopback addresses
                         unless --allow-remote
  --allow-remote         allow --bind with a non-loopback address
  --db PATH              SQLite database (default ./exchange.db); created and seeded with demo
                         members and sites when new
  --log PATH             append one JSON line per request to PATH (control requests excepted)
  --port-file PATH       write the listening port to PATH once the service accepts connections
  --client-version TEXT  body of /version.txt (default "1,5")
  --logout-hold          answer logouts with "logged_limit" and keep the session
  --login-limit N        sign-in attempts allowed per address in any minute (default 5)
  --session-ttl SECONDS  a session unused this long ends (default 300)
  --limit-interval-ms N  least time between two next-site requests of a session (default 1000)

Faults, applied to the protocol endpoints until changed through POST /_control/fault:
  --fault-delay-ms N     wait N ms before answering
  --fault-status N       answer HTTP status N
  --fault-drop           close the connection without a reply
  --fault-reset          reset the connection (TCP RST) after reading the request
  --fault-fields N       answer the next-site request with "OKEY_START_SURF" and exactly N fields
  --fault-garbage        answer random non-text bytes
  --fault-oversize       answer a body of about 20 MB

  -h, --help             show this text and exit

The signature salt comes from QUENDRIX_SIGNATURE_SALT, as for the client.
SIGTERM or SIGINT stops the service.
)";
}

Options ParseOptions(const std::vector<std::string>& args, int defaultPort) {
  Options o;
  // defaultPort comes from the caller, --port overrides it, and a repeated option keeps its last
  // value.
  o.port = defaultPort;
  using Setter = std::function<void(const std::string& option, const std::string& value)>;
  // Setters capture o by reference, so the tables are used only within this call.
  const std::map<std::string, Setter> withValue = {
      {"--port", [&](auto& opt, auto& v) { o.port = ParseInt(opt, v, 0, 65535); }},
      {"--bind", [&](auto&, auto& v) { o.bind = v; }},
      {"--db", [&](auto&, auto& v) { o.db = v; }},
      {"--log", [&](auto&, auto& v) { o.log = v; }},
      {"--port-file", [&](auto&, auto& v) { o.portFile = v; }},
      {"--client-version", [&](auto&, auto& v) { o.clientVersion = v; }},
      {"--login-limit", [&](auto& opt, auto& v) { o.loginLimit = ParseInt(opt, v, 1, 1'000'000); }},
      {"--session-ttl", [&](auto& opt, auto& v) { o.sessionTtlSeconds = ParseInt(opt, v, 1, 100'000'000); }},
      {"--limit-interval-ms", [&](auto& opt, auto& v) { o.limitIntervalMs = ParseInt(opt, v, 0, 3'600'000); }},
      {"--fault-delay-ms", [&](auto& opt, auto& v) { o.faults.delayMs = ParseInt(opt, v, 0, 600'000); }},
      {"--fault-status", [&](auto& opt, auto& v) { o.faults.status = ParseInt(opt, v, 100, 599); }},
      {"--fault-fields", [&](auto& opt, auto& v) { o.faults.fields = ParseInt(opt, v, 0, 1000); }},
  };
  const std::map<std::string, std::function<void()>> flags = {
      {"--allow-remote", [&] { o.allowRemote = true; }},
      {"--logout-hold", [&] { o.logoutHold = true; }},
      {"--fault-drop", [&] { o.faults.drop = true; }},
      {"--fault-reset", [&] { o.faults.reset = true; }},
      {"--fault-garbage", [&] { o.faults.garbage = true; }},
      {"--fault-oversize", [&] { o.faults.oversize = true; }},
      {"--help", [&] { o.help = true; }},
      {"-h", [&] { o.help = true; }},
  };

  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool inlineValue = false;
    // Only arguments starting with "--" split at "=". "--port=0" gives name "--port" and value
    // "0", while "-h=1" stays whole and is rejected as unknown.
    if (size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    if (auto f = flags.find(name); f != flags.end()) {
      if (inlineValue) throw UsageError("option " + name + " takes no value");
      f->second();
    } else if (auto s = withValue.find(name); s != withValue.end()) {
      if (!inlineValue) {
        if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
        // The next argument is taken even if it looks like an option, so "--db --port" sets db to
        // "--port".
        value = args[++i];
      }
      s->second(name, value);
    } else {
      // The message quotes the argument as given, including any inline value.
      throw UsageError("unknown option \"" + args[i] + "\"");
    }
  }
  // localhost is the only name mapped to an address, and any other name fails the numeric check
  // below.
  if (o.bind == "localhost") o.bind = "127.0.0.1";
  // in6_addr is large enough for either result; only the return codes matter.
  in6_addr any{};
  if (inet_pton(AF_INET, o.bind.c_str(), &any) != 1 && inet_pton(AF_INET6, o.bind.c_str(), &any) != 1)
    throw UsageError("--bind needs a numeric IP address, not \"" + o.bind + "\"");
  // Checked after the loop, so --allow-remote works before or after --bind.
  if (!o.allowRemote && !IsLoopbackAddress(o.bind))
    throw UsageError("refusing to listen on " + o.bind + ": not a loopback address (add --allow-remote to allow it)");
  return o;
}

}  // namespace quendrix::exchange
