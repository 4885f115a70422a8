#pragma once
// A small HTTP/1.1 server on POSIX sockets, one thread per connection. It is our own rather than a
// library's because the exchange needs what libraries hide: the request headers in the order they
// arrived, the body as raw bytes, and ways to misbehave on purpose (close without a reply, reset the
// connection, trickle a body forever).
//
// Threads: Run() is called on one thread and returns after Stop(); Stop() may be called from any
// thread. The handler and the completion callback run on the connection's own thread, concurrently
// with other connections.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quendrix::exchange {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

/** One parsed request. Texts are the bytes as received; nothing is decoded. */
struct HttpRequest {
  std::string method;
  std::string target;  ///< the request target as sent
  std::string path;    ///< target up to "?"
  std::string query;   ///< target after "?", without it
  std::string version;
  HeaderList headers;  ///< in received order
  std::string body;
  std::string remoteAddr;
  int remotePort = 0;
  int64_t startMs = 0;  ///< wall-clock ms when the request began to arrive

  /** The first header of that name (case-insensitive), or empty. */
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

/** Given to a streaming producer: writes chunks and waits, telling when to give up. */
class ResponseStream {
 public:
  virtual ~ResponseStream() = default;
  /** Sends one chunk; false once the client has gone or the server is stopping. */
  virtual bool Write(std::string_view data) = 0;
  /** Waits `ms`; false (early) once the client has gone or the server is stopping. */
  virtual bool Sleep(int ms) = 0;
};

struct HttpResponse {
  /** How the exchange ends: a normal reply, a close without reply, or a TCP reset. */
  enum class Ending { Reply, Drop, Reset };

  int status = 200;
  HeaderList headers;  ///< Content-Length / Transfer-Encoding / Connection are added by the server
  std::string body;
  /** When set, the body is sent chunked from this producer instead of `body`. */
  std::function<void(ResponseStream&)> stream;
  Ending ending = Ending::Reply;

  static HttpResponse Text(int status, std::string body, std::string contentType);
};

/** What happened to one request, for the request log. */
struct HttpOutcome {
  int status = 0;  ///< the status sent; 0 when the connection was dropped or reset
  int64_t endMs = 0;
  bool completed = false;  ///< the whole reply was written
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  using Completion = std::function<void(const HttpRequest&, const HttpOutcome&)>;

  HttpServer(Handler handler, Completion completion);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /** Binds and listens; returns the bound port. Throws std::runtime_error on failure. */
  int Listen(const std::string& address, int port);
  /**
   * Accepts connections until Stop(), then waits up to 5 s for open connections to wind down.
   * Returns false when some are still running (their threads still use the handler).
   */
  bool Run();
  void Stop();
  bool Stopping() const { return stopping_; }

  /** Wall-clock milliseconds since the epoch. */
  static int64_t NowMs();

 private:
  class Connection;
  void Serve(int fd, std::string remoteAddr, int remotePort);

  Handler handler_;
  Completion completion_;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;
  std::condition_variable idle_;
  std::set<int> openFds_;
  int activeThreads_ = 0;
};

}  // namespace quendrix::exchange
