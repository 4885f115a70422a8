#include "service/ServiceClient.h"

#include <curl/curl.h>
#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quendrix {
namespace {

using Clock = std::chrono::steady_clock;

// The client's own identity until the first sign-in, then a browser's.
constexpr const char* kPlainUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
constexpr const char* kPlainAccept = "Accept: text/html, */*";
constexpr const char* kBrowserUserAgent =
    "Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.9.0.10) Gecko/2009042316 Firefox/3.0.10";
constexpr const char* kBrowserHeaders[] = {
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
    "Accept-Language: ru,en-us;q=0.7,en;q=0.3",
    "Accept-Charset: windows-1251,utf-8;q=0.7,*;q=0.7",
};

// A reply larger than this is refused rather than held in memory.
constexpr size_t kMaxReplyBytes = 64u << 20;

std::once_flag curlInitOnce;

}  // namespace

struct Job {
  std::string url;
  bool post = false;
  bool browser = false;
  Text body;
  ServiceClient::Completion done;
  GMainContext* context = nullptr;  // owned reference
};

// The worker thread and what it shares with the calling thread. Outlives the client while a
// transfer is being aborted; `alive` tells queued completions that the client has gone.
struct ServiceClient::Worker {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> queue;
  bool stop = false;
  std::atomic<bool> disconnect{false};
  std::atomic<bool> abort{false};
  std::thread thread;

  // Touched by the calling thread only.
  int pending = 0;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  // Touched by the worker thread only.
  CURLSH* share = nullptr;
  CURL* easy = nullptr;
  long readTimeoutMs = 0;

  void Run();
  ServiceResult Perform(const Job& job);
  void ResetConnection();
  void Deliver(Job& job, ServiceResult result);
};

namespace {

struct Transfer {
  const std::atomic<bool>* abort;
  Text* body;
  long readTimeoutMs;
  bool connected = false;
  // libcurl sends a request again, unasked, on a fresh connection when a reused one dies before
  // any reply: a second send with no reply between is refused, so a drop stays a failure.
  int sent = 0;
  bool answered = false;
  bool resent = false;
  bool timedOut = false;
  bool tooLarge = false;
  curl_off_t lastNow = 0;
  Clock::time_point lastByte = Clock::now();
};

size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->body->size() + n > kMaxReplyBytes) {
    t->tooLarge = true;
    return 0;
  }
  t->body->append(data, n);
  t->lastByte = Clock::now();
  return n;
}

// Called once the connection is made or reused, right before the request goes out: the read
// time-out counts from here, so connecting keeps the system's own time-out.
int OnConnected(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  if (t->sent > 0 && !t->answered) {
    t->resent = true;
    return CURL_PREREQFUNC_ABORT;
  }
  ++t->sent;
  t->answered = false;  // a redirect's new request waits for its own reply
  t->connected = true;
  t->lastByte = Clock::now();
  return CURL_PREREQFUNC_OK;
}

int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (t->abort->load()) return 1;
  const curl_off_t now = dlnow + ulnow;
  if (now != t->lastNow) {  // header bytes do not count here, but they come with the first data
    t->lastNow = now;
    t->lastByte = Clock::now();
  }
  if (t->connected && Clock::now() - t->lastByte >= std::chrono::milliseconds(t->readTimeoutMs)) {
    t->timedOut = true;
    return 1;
  }
  return 0;
}

size_t OnHeader(char*, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->lastByte = Clock::now();
  static_cast<Transfer*>(user)->answered = true;
  return size * count;
}

ServiceFailure FailureFor(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ServiceFailure::Refused;
    case CURLE_OPERATION_TIMEDOUT:
      return ServiceFailure::Timeout;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
      return ServiceFailure::Dropped;
    default:
      return ServiceFailure::Other;
  }
}

}  // namespace

void ServiceClient::Worker::ResetConnection() {
  if (easy) curl_easy_cleanup(easy);  // closes its connections; cookies stay in the share
  easy = nullptr;
}

ServiceResult ServiceClient::Worker::Perform(const Job& job) {
  if (disconnect.exchange(false)) ResetConnection();
  if (!easy) easy = curl_easy_init();
  curl_easy_reset(easy);  // keeps the open connection, forgets the previous request's options

  ServiceResult result;
  Transfer t{&abort, &result.body, readTimeoutMs};

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Expect:");
  if (job.browser) {
    for (const char* h : kBrowserHeaders) headers = curl_slist_append(headers, h);
  } else {
    headers = curl_slist_append(headers, kPlainAccept);
  }
  if (job.post) headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");

  curl_easy_setopt(easy, CURLOPT_URL, job.url.c_str());
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the in-memory cookie engine
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");  // never a proxy, whatever the environment says
  curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_NONE);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, job.browser ? kBrowserUserAgent : kPlainUserAgent);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, job.browser ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 15L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  if (job.post) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, job.body.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnConnected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(easy);
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.httpStatus);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);

  if (code != CURLE_OK) {
    if (t.timedOut) {
      result.failure = ServiceFailure::Timeout;
      result.detail = "no data for " + std::to_string(readTimeoutMs) + " ms";
    } else if (t.resent) {
      result.failure = ServiceFailure::Dropped;
      result.detail = "connection dropped before the reply";
    } else if (t.tooLarge) {
      result.failure = ServiceFailure::Other;
      result.detail = "reply too large";
    } else {
      result.failure = FailureFor(code);
      result.detail = curl_easy_strerror(code);
    }
  } else if (result.httpStatus < 200 || result.httpStatus > 299) {
    result.failure = ServiceFailure::HttpStatus;
    result.detail = "HTTP " + std::to_string(result.httpStatus);
  }
  // A failed exchange never leaves its connection open for the next one.
  if (!result.Ok()) ResetConnection();
  return result;
}

void ServiceClient::Worker::Deliver(Job& job, ServiceResult result) {
  struct Delivery {
    std::shared_ptr<bool> alive;
    Completion done;
    ServiceResult result;
  };
  // `alive` is read on the calling thread only, where the client is also destroyed.
  auto* d = new Delivery{alive, std::move(job.done), std::move(result)};
  // Always through a source attached to the caller's context: never run here on the worker, even
  // when that context is free at this moment.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* d = static_cast<Delivery*>(data);
        if (*d->alive) {
          Completion done = std::move(d->done);
          if (done) done(std::move(d->result));
        }
        return G_SOURCE_REMOVE;
      },
      d, [](gpointer data) { delete static_cast<Delivery*>(data); });
  g_source_attach(source, job.context);
  g_source_unref(source);
  g_main_context_unref(job.context);
  job.context = nullptr;
}

void ServiceClient::Worker::Run() {
  share = curl_share_init();
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] { return stop || !queue.empty(); });
      if (stop) break;
      job = std::move(queue.front());
      queue.pop_front();
    }
    Deliver(job, Perform(job));
  }
  ResetConnection();
  curl_share_cleanup(share);
  std::lock_guard lock(mutex);
  for (Job& job : queue) g_main_context_unref(job.context);
  queue.clear();
}

ServiceClient::ServiceClient(std::string serviceHost, long readTimeoutMs)
    : host_(std::move(serviceHost)), readTimeoutMs_(readTimeoutMs), worker_(std::make_shared<Worker>()) {
  std::call_once(curlInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  worker_->readTimeoutMs = readTimeoutMs;
  worker_->thread = std::thread([w = worker_] { w->Run(); });
}

ServiceClient::~ServiceClient() {
  *worker_->alive = false;
  {
    std::lock_guard lock(worker_->mutex);
    worker_->stop = true;
  }
  worker_->abort = true;  // ends a transfer in flight at its next progress call
  worker_->wake.notify_all();
  worker_->thread.join();
}

void ServiceClient::Get(const std::string& pathAndQuery, Completion done) {
  Enqueue("http://" + host_ + pathAndQuery, false, {}, std::move(done));
}

void ServiceClient::Post(const std::string& path, FormFields& fields, Completion done) {
  Enqueue("http://" + host_ + path, true, fields.EncodeBody(), std::move(done));
}

void ServiceClient::UseBrowserHeaders() { browserHeaders_ = true; }

void ServiceClient::Disconnect() { worker_->disconnect = true; }

bool ServiceClient::Busy() const { return worker_->pending > 0; }

void ServiceClient::Enqueue(std::string url, bool post, Text body, Completion done) {
  Worker* w = worker_.get();
  ++w->pending;
  // The count drops on the calling thread, just before the caller's own continuation runs (a
  // completion runs only while the client is alive: Deliver checks).
  Completion counted = [w, done = std::move(done)](ServiceResult result) {
    --w->pending;
    if (done) done(std::move(result));
  };
  Job job{std::move(url), post, browserHeaders_, std::move(body), std::move(counted),
          g_main_context_ref_thread_default()};
  {
    std::lock_guard lock(w->mutex);
    w->queue.push_back(std::move(job));
  }
  w->wake.notify_one();
}

}  // namespace quendrix
