#pragma once
// The pages this process serves besides the protocol: the demo sites under /demo/ (each one a
// behaviour the client must survive: dialogs, pop-ups, slow and endless loads, redirects, heavy
// pages, runaway memory) and the service's own small pages that the client opens in the system
// browser. Every page is generated in code; no request path ever names a file.
// Called from connection threads; stateless.
#include <optional>
#include <string>

#include "exchange/HttpServer.h"

namespace quendrix::exchange {

/** A demo page for /demo/..., or nullopt when the path is not one. */
std::optional<HttpResponse> DemoPage(const HttpRequest& req);
/** A service page ("/", "/faq.php", ...), or nullopt when the path is not one. */
std::optional<HttpResponse> ServicePage(const HttpRequest& req);

/** A 24-bit BMP image of w x h pixels with a pattern chosen by `seed`. */
std::string BmpImage(int width, int height, int seed);

}  // namespace quendrix::exchange
