/*
 * Runs the exchange service binary as a child process whose database, request log, port file and
 * stderr all live in one temporary folder. The constructor makes the folder and calls Start. Start
 * forks and execs the binary, then polls the port file until the child writes a positive port.
 * port_ starts at 0 and afterwards keeps the port that was read, so Restart passes that same port
 * again. Stop ends and reaps the child, and the destructor calls it before deleting the folder.
 */
#include "tests/support/ExchangeProcess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#ifndef QUENDRIX_EXCHANGE_BINARY
#error "QUENDRIX_EXCHANGE_BINARY must name the built service"
#endif

namespace quendrix::test {
namespace fs = std::filesystem;

ExchangeProcess::ExchangeProcess(std::vector<std::string> extraArgs) : extraArgs_(std::move(extraArgs)) {
  char tmpl[] = "/tmp/quendrix-exchange-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so tmpl holds the folder name afterwards; a failure
  // throws before any child exists.
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  Start();
}

ExchangeProcess::~ExchangeProcess() {
  Stop();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void ExchangeProcess::Start() {
  const std::string portFile = dir_ + "/port";
  // The old port file is removed first so that one left by an earlier start in the same folder, as
  // after Restart, is not read as the new child's port.
  fs::remove(portFile);
  std::vector<std::string> args = {QUENDRIX_EXCHANGE_BINARY,   "--port",     std::to_string(port_),
                                   "--db",  dir_ + "/exchange.db", "--log", dir_ + "/requests.jsonl",
                                   "--port-file", portFile};
  args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());

  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // PR_SET_PDEATHSIG only covers a parent that dies after the call; if it had already died, the
    // child has been reparented and quits here.
    if (getppid() != parent) _exit(1);
    std::ofstream(dir_ + "/stderr.txt");  // keep the service's messages with its data
    freopen((dir_ + "/stderr.txt").c_str(), "a", stderr);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails; the child's exit is then seen by the parent's waitpid poll as
    // an exit at start.
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(portFile);
    int port = 0;
    if (in >> port && port > 0) {
      port_ = port;
      return;
    }
    int status = 0;
    // WNOHANG keeps the poll from blocking; a reaped child means the service died before writing
    // its port, and pid_ is cleared so Stop will not signal it.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("quendrix-exchange exited at start; see " + dir_ + "/stderr.txt");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop();
  throw std::runtime_error("quendrix-exchange did not write its port file");
}

void ExchangeProcess::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // The loop polls up to 100 times, 20 ms apart (about two seconds), for a clean exit before
  // escalating to SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void ExchangeProcess::Restart() {
  Stop();
  Start();
}

std::vector<nlohmann::json> ExchangeProcess::RequestLog() const {
  std::vector<nlohmann::json> lines;
  std::ifstream in(dir_ + "/requests.jsonl");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

std::string ExchangeProcess::Control(const std::string& method, const std::string& pathAndQuery,
                                     const std::string& body) const {
  httplib::Client cli("127.0.0.1", port_);
  cli.set_read_timeout(10, 0);
  auto res = method == "POST" ? cli.Post(pathAndQuery.c_str(), body, "application/x-www-form-urlencoded")
                              : cli.Get(pathAndQuery.c_str());
  if (!res || res->status != 200)
    throw std::runtime_error("control request " + pathAndQuery + " failed" + (res ? ": " + std::to_string(res->status) : ""));
  return res->body;
}

}  // namespace quendrix::test
