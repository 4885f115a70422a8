/*
 * Run accepts on the listening socket and starts a detached thread per connection running Serve.
 * Serve loops while keep-alive holds: it reads a request through Connection, calls the handler,
 * writes the reply and reports it to the completion callback. Stop sets stopping_ and writes a
 * byte to the wake pipe so Run's poll returns, and connection threads notice stopping_ within one
 * poll slice. Run then shuts down every socket in openFds_ and waits on idle_ for activeThreads_
 * to reach zero. Listen must run before Run, since it creates both the socket and the wake pipe.
 */
#include "exchange/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace quendrix::exchange {
namespace {

// Cap on bytes buffered while the header block is incomplete, which gives 413. The same cap
// applies while a chunk-size or trailer line lacks its CRLF, and then the connection is treated as
// closed.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
// Limit on the request body, checked against Content-Length or against the running total of
// chunks.
constexpr size_t kMaxBodyBytes = 8 * 1024 * 1024;
// At accept, connections beyond this many live threads are closed without a reply.
constexpr int kMaxConnections = 512;
// Applies to each further read inside a request. It restarts with every ReadMore call, so a slow
// sender can take longer in total.
constexpr int kHeaderTimeoutMs = 30'000;
// Idle wait for the first byte of the next request on a kept-alive connection.
constexpr int kKeepAliveTimeoutMs = 60'000;
// Blocking waits are cut into slices this long, so stopping_ is checked at least this often.
constexpr int kPollSliceMs = 100;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // The cast to unsigned char keeps tolower defined for bytes above 0x7F.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Unlisted codes get the phrase "Status", e.g. 418 goes out as "HTTP/1.1 418 Status".
const char* Reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Status";
  }
}

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. With
    // SO_SNDTIMEO set in Run, a stalled peer makes send fail and this returns false.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes sent also counts as failure, so the loop cannot spin.
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

// Returns an empty string both for an absent header and for an empty one. HasHeader tells them
// apart.
std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (EqualsNoCase(k, name)) return v;
  return {};
}

bool HttpRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return EqualsNoCase(h.first, name); });
}

HttpResponse HttpResponse::Text(int status, std::string body, std::string contentType) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::move(contentType));
  return r;
}

int64_t HttpServer::NowMs() {
  using namespace std::chrono;
  // Wall clock, used for log times. Timeouts use steady_clock instead, so clock changes do not
  // affect them.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// One accepted socket: reading requests off it and writing replies, on its own thread.
class HttpServer::Connection : public ResponseStream {
 public:
  // buffer_ keeps bytes read past the current request, so a pipelined next request is parsed from
  // it on the next ReadRequest.
  Connection(HttpServer& server, int fd) : server_(server), fd_(fd) {}

  /** Waits for bytes up to the deadline; false on end of stream, error, time-out or stop. */
  bool ReadMore(int timeoutMs) {
    // Returns after the first recv that yields data, adding at most 16 KiB per call. The deadline
    // is checked only after a slice with nothing to read.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!server_.stopping_) {
      pollfd p{fd_, POLLIN, 0};
      int rc = ::poll(&p, 1, kPollSliceMs);
      if (rc < 0 && errno != EINTR) return false;
      if (rc > 0) {
        char buf[16 * 1024];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer_.append(buf, static_cast<size_t>(n));
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
    return false;
  }

  /** Reads exactly n more body bytes into out. */
  bool ReadExact(size_t n, std::string& out) {
    // n counts from the start of buffer_, and each ReadMore gets a fresh kHeaderTimeoutMs.
    while (buffer_.size() < n)
      if (!ReadMore(kHeaderTimeoutMs)) return false;
    out.append(buffer_, 0, n);
    buffer_.erase(0, n);
    return true;
  }

  /** Reads one CRLF-terminated line (without the CRLF). */
  bool ReadLine(std::string& line) {
    size_t pos;
    while ((pos = buffer_.find("\r\n")) == std::string::npos) {
      if (buffer_.size() > kMaxHeaderBytes || !ReadMore(kHeaderTimeoutMs)) return false;
    }
    line = buffer_.substr(0, pos);
    buffer_.erase(0, pos + 2);
    return true;
  }

  enum class ReadResult { Ok, Closed, Bad, TooLarge };

  ReadResult ReadRequest(HttpRequest& req) {
    // Bytes left from a previous request start this one at once. Only an empty buffer waits the
    // keep-alive time, and failing there is a quiet close.
    if (buffer_.empty() && !ReadMore(kKeepAliveTimeoutMs)) return ReadResult::Closed;
    // Set once the first bytes are present, so the idle wait between requests is not counted.
    req.startMs = NowMs();
    size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (buffer_.size() > kMaxHeaderBytes) return ReadResult::TooLarge;
      if (!ReadMore(kHeaderTimeoutMs)) return ReadResult::Closed;
    }
    std::string head = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);

    size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = std::string_view(head).substr(0, lineEnd);
    size_t sp1 = requestLine.find(' ');
    // The first and last spaces delimit the parts, so "GET /a b HTTP/1.1" gives target "/a b". A
    // line with one space fails because sp2 == sp1.
    size_t sp2 = requestLine.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return ReadResult::Bad;
    req.method = requestLine.substr(0, sp1);
    req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    req.version = requestLine.substr(sp2 + 1);
    if (req.version.rfind("HTTP/1.", 0) != 0 || req.target.empty()) return ReadResult::Bad;

    std::string_view rest =
        lineEnd == std::string::npos ? std::string_view() : std::string_view(head).substr(lineEnd + 2);
    while (!rest.empty()) {
      size_t e = rest.find("\r\n");
      std::string_view line = rest.substr(0, e);
      rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 2);
      size_t colon = line.find(':');
      // A header line without ':' or with an empty name makes the whole request Bad.
      if (colon == std::string_view::npos || colon == 0) return ReadResult::Bad;
      req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(Trim(line.substr(colon + 1))));
    }

    // Origin-form is what clients send; an absolute-form target is reduced to its path.
    std::string_view t = req.target;
    if (t.rfind("http://", 0) == 0) {
      size_t slash = t.find('/', 7);
      t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
    }
    size_t q = t.find('?');
    req.path = t.substr(0, q);
    // query keeps its percent-encoding as received.
    req.query = q == std::string_view::npos ? std::string() : std::string(t.substr(q + 1));

    // The interim reply goes out before the body is read, since a client that sent Expect may hold
    // the body back until it sees it.
    if (EqualsNoCase(req.Header("Expect"), "100-continue")) SendAll(fd_, "HTTP/1.1 100 Continue\r\n\r\n");

    // Chunked takes precedence when Content-Length is also present.
    if (EqualsNoCase(req.Header("Transfer-Encoding"), "chunked")) {
      for (;;) {
        std::string sizeLine;
        if (!ReadLine(sizeLine)) return ReadResult::Closed;
        size_t size = 0;
        try {
          // stoul stops at the first non-hex character, so a size line "1a;x=y" gives 0x1a.
          size = std::stoul(sizeLine, nullptr, 16);
        } catch (...) {
          return ReadResult::Bad;
        }
        // Checked before the chunk is read, so a chunk that would pass 8 MiB in total is refused
        // unread. The two bytes after each chunk's data are read into crlf and discarded.
        if (req.body.size() + size > kMaxBodyBytes) return ReadResult::TooLarge;
        if (size == 0) break;
        std::string crlf;
        if (!ReadExact(size, req.body) || !ReadExact(2, crlf)) return ReadResult::Closed;
      }
      // Trailer lines are discarded up to the empty line. A failure here still yields Ok with the
      // body already read.
      for (std::string trailer; ReadLine(trailer) && !trailer.empty();) {
      }
    } else if (req.HasHeader("Content-Length")) {
      size_t length = 0;
      try {
        // stoul ignores trailing non-digits, so "12abc" reads as 12. Without either header the
        // body stays empty.
        length = std::stoul(req.Header("Content-Length"));
      } catch (...) {
        return ReadResult::Bad;
      }
      if (length > kMaxBodyBytes) return ReadResult::TooLarge;
      if (!ReadExact(length, req.body)) return ReadResult::Closed;
    }
    return ReadResult::Ok;
  }

  /** Writes the reply; false when the connection cannot carry another request. */
  bool WriteResponse(const HttpRequest& req, HttpResponse& res, bool keepAlive, HttpOutcome& outcome) {
    // Drop and Reset write nothing. Returning false makes Serve leave its loop and close the
    // socket, which ends the connection.
    if (res.ending != HttpResponse::Ending::Reply) {
      if (res.ending == HttpResponse::Ending::Reset) {
        linger l{1, 0};  // close with linger 0 sends RST instead of FIN
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      }
      outcome.status = 0;
      return false;
    }
    const bool head = req.method == "HEAD";
    // Content-Length always reflects body, also for HEAD, where the body itself is then not sent.
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + Reason(res.status) + "\r\n";
    for (const auto& [k, v] : res.headers) out += k + ": " + v + "\r\n";
    if (res.stream)
      out += "Transfer-Encoding: chunked\r\n";
    else
      out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    // Recorded before sending, so a reply that fails midway is logged with its status and
    // completed left false.
    outcome.status = res.status;
    if (!SendAll(fd_, out)) return false;
    if (head) {
      outcome.completed = true;
      // A HEAD with a streaming reply never runs the producer and closes the connection instead of
      // reusing it.
      return keepAlive && !res.stream;
    }
    if (res.stream) {
      // Reset for each reply, so an earlier failed stream cannot block this one. The zero-size
      // terminator goes out only if no Write or Sleep failed.
      streamOk_ = true;
      res.stream(*this);
      if (!streamOk_ || !SendAll(fd_, "0\r\n\r\n")) return false;
    } else if (!SendAll(fd_, res.body)) {
      return false;
    }
    outcome.completed = true;
    return keepAlive;
  }

  bool Write(std::string_view data) override {
    // After one failure, every later Write fails without touching the socket. The assignment also
    // yields false as the result.
    if (!streamOk_ || server_.stopping_) return streamOk_ = false;
    // A zero-size chunk would mark the end of the body, so empty data is skipped.
    if (data.empty()) return true;
    char size[32];
    // Chunk sizes are hex, so 300 bytes go out as "12c\r\n".
    snprintf(size, sizeof size, "%zx\r\n", data.size());
    streamOk_ = SendAll(fd_, size) && SendAll(fd_, data) && SendAll(fd_, "\r\n");
    return streamOk_;
  }

  bool Sleep(int ms) override {
    // Returns true only when the full time has passed. A hang-up seen by poll, an earlier write
    // failure or stopping_ returns false early. POLLRDHUP is a Linux extension.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (streamOk_ && !server_.stopping_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      // A client that went away shows as a hang-up on the socket; notice it without waiting for a write to fail.
      pollfd p{fd_, POLLRDHUP, 0};
      int rc = ::poll(&p, 1, std::min<int>(kPollSliceMs, static_cast<int>(left.count())));
      if (rc > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) streamOk_ = false;
    }
    return false;
  }

 private:
  HttpServer& server_;
  int fd_;
  std::string buffer_;
  bool streamOk_ = true;
};

HttpServer::HttpServer(Handler handler, Completion completion)
    : handler_(std::move(handler)), completion_(std::move(completion)) {}

// Run already closes and clears listenFd_, and the wake pipe is closed only here.
HttpServer::~HttpServer() {
  if (listenFd_ >= 0) ::close(listenFd_);
  for (int fd : wakePipe_)
    if (fd >= 0) ::close(fd);
}

// Only numeric addresses are accepted, with IPv4 tried first. Port 0 lets the kernel pick, and
// getsockname below reads back the real port.
int HttpServer::Listen(const std::string& address, int port) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v4;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v6;
  } else {
    throw std::runtime_error("not a numeric IP address: " + address);
  }
  listenFd_ = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error(std::string("socket: ") + strerror(errno));
  int one = 1;
  // A restart on the same port must not wait for the previous run's TIME_WAIT sockets.
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&ss), len) != 0)
    throw std::runtime_error("cannot bind " + address + ":" + std::to_string(port) + ": " + strerror(errno));
  if (::listen(listenFd_, 128) != 0) throw std::runtime_error(std::string("listen: ") + strerror(errno));
  // The wake pipe is created here, so Stop before Listen only sets the flag.
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + strerror(errno));
  len = sizeof ss;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&ss), &len);
  return ntohs(ss.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
}

bool HttpServer::Run() {
  while (!stopping_) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    // No timeout: the loop wakes only for a new connection, a byte on the wake pipe or a signal.
    int rc = ::poll(p, 2, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Any event on the wake pipe, including an error, ends accepting.
    if (p[1].revents) break;
    if (!(p[0].revents & POLLIN)) continue;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
    // A failed accept is skipped without ending the loop.
    if (fd < 0) continue;
    char ip[INET6_ADDRSTRLEN] = "";
    int remotePort = 0;
    if (ss.ss_family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      inet_ntop(AF_INET, &a->sin_addr, ip, sizeof ip);
      remotePort = ntohs(a->sin_port);
    } else if (ss.ss_family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      inet_ntop(AF_INET6, &a->sin6_addr, ip, sizeof ip);
      remotePort = ntohs(a->sin6_port);
    }
    {
      std::lock_guard lock(mutex_);
      // Over the cap the socket is closed at once, with no reply and no completion call.
      if (activeThreads_ >= kMaxConnections) {
        ::close(fd);
        continue;
      }
      ++activeThreads_;
      // openFds_ lets Run reach live sockets at shutdown. It and the count change under the same
      // lock as Serve's cleanup.
      openFds_.insert(fd);
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval sendTimeout{30, 0};  // a client that stops reading must not hold a thread for ever
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    // Detached: Run never joins and waits on activeThreads_ instead. The lambda captures copies of
    // fd, address and port, plus this.
    std::thread([this, fd, addr = std::string(ip), remotePort] { Serve(fd, addr, remotePort); }).detach();
  }
  ::close(listenFd_);
  listenFd_ = -1;

  std::unique_lock lock(mutex_);
  // shutdown wakes threads blocked in poll or recv with end of stream while their descriptors stay
  // open. Each thread still closes its own.
  for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  // false after 5 s means threads are still running and still refer to this server.
  return idle_.wait_for(lock, std::chrono::seconds(5), [this] { return activeThreads_ == 0; });
}

void HttpServer::Stop() {
  // Only an atomic store and one write, without mutex_, so any thread may call it.
  stopping_ = true;
  if (wakePipe_[1] >= 0) {
    char c = 1;
    // The result is ignored: one pending byte is enough to wake Run.
    [[maybe_unused]] ssize_t n = ::write(wakePipe_[1], &c, 1);
  }
}

void HttpServer::Serve(int fd, std::string remoteAddr, int remotePort) {
  {
    Connection conn(*this, fd);
    // Ends on a closed read, a reply that cannot keep the connection, a rejected request, or
    // stopping_.
    for (bool again = true; again && !stopping_;) {
      HttpRequest req;
      req.remoteAddr = remoteAddr;
      req.remotePort = remotePort;
      auto read = conn.ReadRequest(req);
      // A connection that closes or times out between requests gets no reply and no completion
      // call.
      if (read == Connection::ReadResult::Closed) break;
      HttpResponse res;
      bool keepAlive = false;
      if (read == Connection::ReadResult::Ok) {
        std::string connection = req.Header("Connection");
        // HTTP/1.1 keeps the connection unless it gets "Connection: close", and HTTP/1.0 keeps it
        // only with "Connection: keep-alive".
        keepAlive =
            req.version == "HTTP/1.1" ? !EqualsNoCase(connection, "close") : EqualsNoCase(connection, "keep-alive");
        try {
          res = handler_(req);
        } catch (const std::exception& e) {
          // A handler exception becomes a 500 with its message, so one failing request does not
          // end the thread.
          res = HttpResponse::Text(500, std::string("internal error: ") + e.what() + "\n", "text/plain; charset=utf-8");
        }
      } else {
        // For Bad and TooLarge, keepAlive stays false and the break below ends the connection,
        // since the unread rest may belong to the rejected request.
        res = read == Connection::ReadResult::Bad ? HttpResponse::Text(400, "bad request\n", "text/plain")
                                                  : HttpResponse::Text(413, "too large\n", "text/plain");
        if (req.startMs == 0) req.startMs = NowMs();
      }
      HttpOutcome outcome;
      again = conn.WriteResponse(req, res, keepAlive, outcome);
      outcome.endMs = NowMs();
      // Runs on this thread for every reply written, dropped or reset, after endMs is taken.
      if (completion_) completion_(req, outcome);
      if (read != Connection::ReadResult::Ok) break;
    }
  }
  // The Connection is destroyed in the inner scope first. It does not close fd, which is closed
  // here.
  std::lock_guard lock(mutex_);
  openFds_.erase(fd);  // under the lock, so Run() never shuts down a number that was reused
  ::close(fd);
  // Wakes Run's wait_for when the last connection ends.
  if (--activeThreads_ == 0) idle_.notify_all();
}

}  // namespace quendrix::exchange
