/*
 * Generates the HTML and BMP replies for the demo sites and the service's fixed pages. DemoPage
 * matches the request path against a fixed set of paths and builds most replies through Page and
 * Head, escaping titles and values taken from the request. The slow image and the endless page use
 * a stream callback that writes parts with pauses, and images come from BmpImage. ServicePage
 * looks the path up in a constant map. Unmatched paths give nullopt, leaving the request to
 * whatever else handles it.
 */
#include "exchange/DemoPages.h"

#include <algorithm>
#include <map>

#include "exchange/Form.h"

namespace quendrix::exchange {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";

// Escapes <, >, & and the double quote but not the single quote, so results go only into element
// text or double-quoted attributes.
std::string HtmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// extraHead goes in raw, unescaped, after the title. The title is escaped in both <title> and
// <h1>.
std::string Head(const std::string& title, const std::string& extraHead = "") {
  return "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) + "</title>" +
         extraHead +
         "<style>body{font-family:sans-serif;margin:2em;background:#f4f7f4}h1{color:#004000}"
         "table{border-collapse:collapse}td{border:1px solid #999;padding:2px 6px;font-family:monospace}</style>"
         "</head><body><h1>" +
         HtmlEscape(title) + "</h1>\n";
}

HttpResponse Page(const std::string& title, const std::string& body, const std::string& extraHead = "") {
  return HttpResponse::Text(200, Head(title, extraHead) + body + "\n</body></html>\n", kHtml);
}

// Accepts only 1 to 9 decimal digits, so stoi cannot overflow. Anything else, including a sign or
// an empty value, gives fallback. The number is clamped into [lo, hi], so n=5000 with hi 999 gives
// 999.
int QueryInt(const HttpRequest& req, const char* name, int fallback, int lo, int hi) {
  auto v = Form::Parse(req.query).Get(name);
  if (!v || v->empty() || v->size() > 9 || !std::all_of(v->begin(), v->end(), ::isdigit)) return fallback;
  return std::clamp(std::stoi(*v), lo, hi);
}

HttpResponse Headers(const HttpRequest& req) {
  std::string rows;
  // Rows follow req.headers in its own order, with names and values escaped.
  for (const auto& [k, v] : req.headers)
    rows += "<tr><td>" + HtmlEscape(k) + "</td><td>" + HtmlEscape(v) + "</td></tr>\n";
  // A present header shows in bold, even when empty, and a missing one shows an italic marker, so
  // an empty header and an absent one look different.
  auto pick = [&](const char* name) {
    return req.HasHeader(name) ? "<b>" + HtmlEscape(req.Header(name)) + "</b>" : std::string("<i>(нет)</i>");
  };
  std::string body = "<p>User-Agent: <span id=\"ua\">" + pick("User-Agent") + "</span></p>\n" +
                     "<p>Accept-Language: <span id=\"lang\">" + pick("Accept-Language") + "</span></p>\n" +
                     "<p>Referer: <span id=\"referer\">" + pick("Referer") + "</span></p>\n" +
                     "<h2>Все заголовки в порядке получения</h2><table id=\"headers\">\n" + rows + "</table>\n" +
                     "<h2>Что видит страница</h2><p id=\"js\"></p><script>document.getElementById('js').textContent ="
                     " 'navigator.userAgent: ' + navigator.userAgent + ' | navigator.language: ' + navigator.language +"
                     " ' | document.referrer: ' + (document.referrer || '(пусто)');</script>";
  return Page("Заголовки запроса", body);
}

HttpResponse SlowImage() {
  HttpResponse r;
  r.headers.emplace_back("Content-Type", "image/bmp");
  r.headers.emplace_back("Cache-Control", "no-store");
  r.stream = [](ResponseStream& out) {
    const std::string image = BmpImage(400, 300, 7);
    const size_t parts = 8;  // one part a second: the load lasts about 8 s
    // Adding one rounds the step up so eight steps cover the image. The 400x300 image has 360,054
    // bytes, which gives a step of 45,007 and eight writes, the last one shorter.
    const size_t step = image.size() / parts + 1;
    for (size_t off = 0; off < image.size(); off += step) {
      // There is no pause before the first part, so seven one-second pauses fall between the eight
      // parts. A false return from Sleep or Write ends the stream.
      if (off > 0 && !out.Sleep(1000)) return;
      if (!out.Write(std::string_view(image).substr(off, step))) return;
    }
  };
  return r;
}

HttpResponse Endless() {
  HttpResponse r;
  r.headers.emplace_back("Content-Type", kHtml);
  r.headers.emplace_back("Cache-Control", "no-store");
  r.stream = [](ResponseStream& out) {
    if (!out.Write(Head("Бесконечная загрузка") + "<p>Эта страница не загрузится никогда.</p>\n")) return;
    // Trickles until the client goes away or the service stops.
    for (long i = 1; out.Sleep(1000); ++i)
      if (!out.Write("<p>ещё загружается: " + std::to_string(i) + " с</p>\n")) return;
  };
  return r;
}

HttpResponse Heavy() {
  std::string body = "<p>Много больших картинок и большой документ.</p>\n";
  // Each image has its own n, so its URL and its pattern seed differ. Each is 1000x800, about 2.4
  // MB.
  for (int i = 0; i < 40; ++i)
    body += "<img width=\"250\" height=\"200\" alt=\"\" src=\"/demo/image.bmp?n=" + std::to_string(i) + "\">\n";
  body += "<table>\n";
  // Builds 600 rows of 10 cells numbered 0 to 5999.
  for (int row = 0; row < 600; ++row) {
    body += "<tr>";
    for (int col = 0; col < 10; ++col) body += "<td>" + std::to_string(row * 10 + col) + "</td>";
    body += "</tr>\n";
  }
  body += "</table>\n";
  return Page("Тяжёлая страница", body);
}

HttpResponse Redirect() {
  // Sends a 302 with an empty body. Location points at the plain page, which prints the from
  // value.
  HttpResponse r = HttpResponse::Text(302, "", kHtml);
  r.headers.emplace_back("Location", "/demo/plain?from=redirect");
  return r;
}

}  // namespace

std::string BmpImage(int width, int height, int seed) {
  // Pads each BMP pixel row to a multiple of 4 bytes. Width 1000 gives 3000 bytes with no padding,
  // while width 5 gives 15 rounded up to 16.
  const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(height);
  // The 54 bytes are the 14-byte file header plus the 40-byte info header written below.
  const uint32_t fileBytes = 54 + pixelBytes;
  std::string out(fileBytes, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto put16 = [&](size_t at, uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
  };
  // Writes the header fields little-endian at their fixed BMP offsets. The bytes left zero mean no
  // compression, no set resolution and no palette.
  out[0] = 'B';
  out[1] = 'M';
  put32(2, fileBytes);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  // A positive height makes the rows bottom-up, so y = 0 is the picture's bottom row.
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, 24);
  put32(34, pixelBytes);
  for (int y = 0; y < height; ++y) {
    char* row = out.data() + 54 + static_cast<size_t>(y) * rowBytes;
    for (int x = 0; x < width; ++x) {
      // Writes each pixel in blue, green, red order. Blue ramps with x, green with y, and red
      // mixes x XOR y. seed shifts each channel, so seed 1 adds 37, 91 and 53 before the low 8
      // bits are kept. std::max keeps the divisors at least 1.
      row[3 * x] = static_cast<char>((x * 255 / std::max(width, 1) + seed * 37) & 0xFF);
      row[3 * x + 1] = static_cast<char>((y * 255 / std::max(height, 1) + seed * 91) & 0xFF);
      row[3 * x + 2] = static_cast<char>(((x ^ y) + seed * 53) & 0xFF);
    }
  }
  return out;
}

std::optional<HttpResponse> DemoPage(const HttpRequest& req) {
  const std::string& p = req.path;
  if (p == "/demo" || p == "/demo/") {
    // The list leaves out popup-target, slow-image.bmp and image.bmp, which are reached only from
    // other demo pages.
    static const char* kPages[] = {"plain",        "headers", "dialogs", "alert-loop", "popup",
                                   "beforeunload", "slow",    "endless", "redirect",   "meta-refresh",
                                   "heavy",        "memory",  "own"};
    std::string list = "<ul>\n";
    for (const char* name : kPages) list += "<li><a href=\"/demo/" + std::string(name) + "\">" + name + "</a></li>\n";
    return Page("Демо-сайты", list + "</ul>");
  }
  if (p == "/demo/plain") {
    auto from = Form::Parse(req.query).Get("from");
    // The from value is escaped, so from=<b> shows as text.
    return Page("Простая страница", "<p id=\"text\">Обычная страница без сюрпризов.</p>\n<p id=\"from\">" +
                                        HtmlEscape(from.value_or("")) + "</p>");
  }
  if (p == "/demo/own") return Page("Сайт участника Демо", "<p>Этот сайт принадлежит участнику Демо.</p>");
  if (p == "/demo/headers") return Headers(req);
  if (p == "/demo/dialogs")
    return Page("Окна alert и confirm",
                "<p id=\"result\">скрипт ещё не выполнен</p>\n<script>window.addEventListener('load', function () {"
                " alert('Привет от демо-сайта!'); var ok = confirm('Подтвердите действие');"
                " document.getElementById('result').textContent = 'confirm вернул ' + ok; });</script>");
  // Each burst raises 100 alerts in a row and schedules the next burst 200 ms later, so the alerts
  // never stop while the page stays open.
  if (p == "/demo/alert-loop")
    return Page("Окна alert без конца",
                "<p id=\"count\">0</p>\n<script>var n = 0; function burst() { for (var i = 0; i < 100; i++) {"
                " n++; document.getElementById('count').textContent = n; alert('Окно номер ' + n); }"
                " setTimeout(burst, 200); } window.addEventListener('load', burst);</script>");
  // Opens the pop-up on load and on each button press, and writes whether window.open returned a
  // window or null.
  if (p == "/demo/popup")
    return Page("Всплывающее окно",
                "<p id=\"result\">окно ещё не открыто</p>\n<button onclick=\"openIt()\">Открыть ещё</button>\n"
                "<script>function openIt() { var w = window.open('/demo/popup-target', 'popup',"
                " 'width=400,height=300'); document.getElementById('result').textContent ="
                " 'window.open вернул ' + (w ? 'окно' : 'null'); } window.addEventListener('load', openIt);</script>");
  if (p == "/demo/popup-target") return Page("Окно из window.open", "<p>Это всплывающее окно.</p>");
  // The handler calls preventDefault and sets returnValue, so leaving the page asks for
  // confirmation.
  if (p == "/demo/beforeunload")
    return Page("Покинуть страницу?",
                "<p>При уходе со страницы она спросит, уйти ли.</p>\n<script>window.addEventListener('beforeunload',"
                " function (e) { e.preventDefault(); e.returnValue = 'Покинуть страницу?'; return e.returnValue; });"
                "</script>");
  if (p == "/demo/slow")
    return Page("Медленная загрузка",
                "<p>Картинка ниже грузится около 8 секунд.</p>\n<img alt=\"\" width=\"400\" height=\"300\""
                " src=\"/demo/slow-image.bmp\">");
  if (p == "/demo/slow-image.bmp") return SlowImage();
  if (p == "/demo/endless") return Endless();
  if (p == "/demo/redirect") return Redirect();
  if (p == "/demo/meta-refresh")
    return Page("Обновление страницы", "<p>Через 2 секунды страница перейдёт на другую.</p>",
                "<meta http-equiv=\"refresh\" content=\"2; url=/demo/plain?from=meta-refresh\">");
  if (p == "/demo/heavy") return Heavy();
  if (p == "/demo/image.bmp") {
    // Clamps n into 0 to 999 and uses it as the pattern seed.
    HttpResponse r = HttpResponse::Text(200, BmpImage(1000, 800, QueryInt(req, "n", 0, 0, 999)), "image/bmp");
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
  }
  // Every 100 ms the script allocates 2^20 doubles (8 MB), touches every 512th element and keeps
  // the array. Memory therefore grows by about 80 MB a second with no limit.
  if (p == "/demo/memory")
    return Page("Растущая память",
                "<p>Занято блоков по 8 МБ: <span id=\"blocks\">0</span></p>\n<script>var keep = [];"
                " setInterval(function () { var a = new Float64Array(1 << 20); for (var i = 0; i < a.length; i += 512)"
                " a[i] = Math.random(); keep.push(a); document.getElementById('blocks').textContent = keep.length; },"
                " 100);</script>");
  return std::nullopt;
}

std::optional<HttpResponse> ServicePage(const HttpRequest& req) {
  // Paths must match exactly. Titles go through Page and are escaped, while the body text goes in
  // as raw HTML.
  static const std::map<std::string, std::pair<std::string, std::string>> kPages = {
      {"/",
       {"Quendrix — обмен посещениями",
        "<p>Добро пожаловать! Это локальный сервис обмена посещениями.</p>"
        "<p><a href=\"/demo/\">Демо-сайты</a></p>"}},
      {"/register.php",
       {"Регистрация", "<p>Регистрация новых участников здесь не проводится: используйте демо-адреса.</p>"}},
      {"/faq.php", {"Вопросы и ответы", "<p>Программа показывает сайты других участников и зарабатывает кредиты.</p>"}},
      {"/contacts.php", {"Контакты", "<p>Сервис работает на этом компьютере.</p>"}},
      {"/cabinet.php", {"Личный кабинет", "<p>Кредиты и посещения видны в окне программы.</p>"}},
      {"/pro.php", {"PRO и VIP аккаунты", "<p>PRO: 1 кредит за посещение, VIP: 4 кредита.</p>"}},
      {"/download.html", {"Скачать программу", "<p>Программа собирается из исходников.</p>"}},
      {"/promo/", {"Промо-материалы", "<p>Баннеры и ссылки.</p>"}},
      {"/obuchenie_quendrix.html", {"Обучение", "<p>Как пользоваться программой.</p>"}},
      {"/accounts/", {"Аккаунты", "<p>Вебмастер, PRO и VIP.</p>"}},
      {"/referrals/", {"Рефералы", "<p>Приглашайте друзей.</p>"}},
      {"/kak_yeto_rabotaet.html", {"Как это работает?", "<p>Вы смотрите сайты других — они смотрят ваш.</p>"}},
      {"/websites/", {"Ваши сайты", "<p>Добавление сайтов здесь не проводится.</p>"}},
  };
  auto it = kPages.find(req.path);
  if (it == kPages.end()) return std::nullopt;
  return Page(it->second.first, it->second.second);
}

}  // namespace quendrix::exchange
