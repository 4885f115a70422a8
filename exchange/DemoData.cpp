/*
 * Builds the demo members and sites and writes them into a store that has no members yet.
 * SeedDemoData adds the members first, so the id of the first one can be passed to DemoSites as
 * the owner of the own-site entry. It then saves every site. A store that already has members is
 * left untouched.
 */
#include "exchange/DemoData.h"

namespace quendrix::exchange {
namespace {

// Enough for years of surfing: demo sites should not run dry while someone tries the client.
constexpr int64_t kDemoCredits = 1'000'000;

}  // namespace

std::vector<Member> DemoMembers() {
  // Fields are given by position in Member's order, with id 0. The id actually used is whatever
  // AddMember returns.
  return {
      {0, "demo@quendrix.test", "Демо", 0, 0, 0, ""},
      {0, "pro@quendrix.test", "Про", 1, 0, 0, ""},
      {0, "vip@quendrix.test", "Вип", 2, 0, 0, ""},
      {0, "тест@пример.рф", "Тест", 0, 0, 0, ""},
  };
}

std::vector<Site> DemoSites(int64_t ownSiteOwner) {
  // Every demo site gets kDemoCredits; referer, owner and the other fields keep Site's defaults
  // unless they are set below.
  auto demo = [](std::string path, std::string domain, std::string caption, int seconds) {
    Site s;
    s.url = std::move(path);
    s.domain = std::move(domain);
    s.caption = std::move(caption);
    s.seconds = seconds;
    s.credits = kDemoCredits;
    return s;
  };
  std::vector<Site> sites = {
      demo("/demo/plain", "plain.demo.quendrix.test", "Простая страница", 10),
      demo("/demo/headers", "headers.demo.quendrix.test", "Заголовки запроса", 10),
      demo("/demo/dialogs", "dialogs.demo.quendrix.test", "Окна alert и confirm", 8),
      demo("/demo/alert-loop", "alert-loop.demo.quendrix.test", "Окна alert без конца", 8),
      demo("/demo/popup", "popup.demo.quendrix.test", "Всплывающее окно", 8),
      demo("/demo/beforeunload", "beforeunload.demo.quendrix.test", "Покинуть страницу?", 8),
      demo("/demo/slow", "slow.demo.quendrix.test", "Медленная загрузка", 15),
      demo("/demo/endless", "endless.demo.quendrix.test", "Бесконечная загрузка", 12),
      demo("/demo/redirect", "redirect.demo.quendrix.test", "Перенаправление", 8),
      demo("/demo/meta-refresh", "meta-refresh.demo.quendrix.test", "Обновление страницы", 10),
      demo("/demo/heavy", "heavy.demo.quendrix.test", "Тяжёлая страница", 15),
      demo("/demo/memory", "memory.demo.quendrix.test", "Растущая память", 10),
      demo("/demo/headers?from=empty-referer", "empty-referer.demo.quendrix.test", "Пустой Referer", 6),
      demo("/demo/own", "own.demo.quendrix.test", "Сайт участника Демо", 10),
  };
  // These indexes follow the list above: 1 is headers, 9 is meta-refresh, 12 is empty-referer and
  // 13 is own. Reordering the list means updating them.
  sites[1].referer = "http://referer.quendrix.test/search?q=demo";
  sites[9].referer = "http://referer.quendrix.test/links.html";
  // A referer URL together with the empty-referer flag: the flag wins on the client.
  sites[12].referer = "http://referer.quendrix.test/ignored";
  sites[12].emptyReferer = true;
  sites[13].owner = ownSiteOwner;
  return sites;
}

bool SeedDemoData(Store& store) {
  if (store.HasMembers()) return false;
  // Zero means not yet set, so only the first returned id is kept, and that is the first demo
  // member's.
  int64_t first = 0;
  for (const auto& m : DemoMembers()) {
    int64_t id = store.AddMember(m);
    if (!first) first = id;
  }
  for (const auto& s : DemoSites(first)) store.SaveSite(s);
  return true;
}

}  // namespace quendrix::exchange
