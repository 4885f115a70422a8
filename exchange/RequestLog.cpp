/*
 * Appends one JSON line per finished HTTP exchange to a file opened at construction, or does
 * nothing when no path was given. Line builds the object from the request and outcome fields, and
 * JsonBytes quotes each byte string. Write adds the newline and takes the mutex only around the
 * write and flush, so lines from concurrent connection threads never interleave.
 */
#include "exchange/RequestLog.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quendrix::exchange {

RequestLog::RequestLog(const std::string& path) {
  if (path.empty()) return;
  // "a" sends every write to the end of the file; "e" is the glibc flag that sets close-on-exec on
  // the descriptor.
  file_ = fopen(path.c_str(), "ae");
  if (!file_) throw std::runtime_error("cannot open request log " + path + ": " + strerror(errno));
}

RequestLog::~RequestLog() {
  if (file_) fclose(file_);
}

std::string RequestLog::JsonBytes(std::string_view bytes) {
  std::string out = "\"";
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c <= 0x7E && c != '\\' && c != '"') {
      out += ch;
    } else {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    }
  }
  return out + "\"";
}

std::string RequestLog::Line(const HttpRequest& req, const HttpOutcome& outcome) {
  std::string line = "{\"start_ms\":" + std::to_string(req.startMs) + ",\"end_ms\":" + std::to_string(outcome.endMs);
  line += ",\"method\":" + JsonBytes(req.method) + ",\"path\":" + JsonBytes(req.path) +
          ",\"query\":" + JsonBytes(req.query);
  line += ",\"headers\":[";
  for (size_t i = 0; i < req.headers.size(); ++i)
    line += (i ? ",[" : "[") + JsonBytes(req.headers[i].first) + "," + JsonBytes(req.headers[i].second) + "]";
  line += "],\"body\":" + JsonBytes(req.body) + ",\"status\":" + std::to_string(outcome.status);
  line += ",\"completed\":" + std::string(outcome.completed ? "true" : "false");
  line += ",\"remote_addr\":" + JsonBytes(req.remoteAddr) + ",\"remote_port\":" + std::to_string(req.remotePort) + "}";
  return line;
}

void RequestLog::Write(const HttpRequest& req, const HttpOutcome& outcome) {
  if (!file_) return;
  // The line is built before locking, so the mutex is held only for the file I/O.
  std::string line = Line(req, outcome) + "\n";
  std::lock_guard lock(mutex_);
  fwrite(line.data(), 1, line.size(), file_);
  fflush(file_);
}

}  // namespace quendrix::exchange
