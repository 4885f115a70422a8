#include "browser/BrowserHost.h"

#include <filesystem>

namespace quendrix {

std::unique_ptr<BrowserHost> CreateWebKitBrowserHost(wxWindow* parent, BrowserHost::Handlers handlers);

namespace {
BrowserHost::Factory& CurrentFactory() {
  static BrowserHost::Factory factory;
  return factory;
}
}  // namespace

std::unique_ptr<BrowserHost> BrowserHost::Create(wxWindow* parent, Handlers handlers) {
  if (CurrentFactory()) return CurrentFactory()(parent, std::move(handlers));
  return CreateWebKitBrowserHost(parent, std::move(handlers));
}

void BrowserHost::SetFactory(Factory factory) { CurrentFactory() = std::move(factory); }

std::string BrowserHost::BlankPagePath() {
  std::error_code ec;
  return (std::filesystem::current_path(ec) / "res" / "index.html").string();
}

}  // namespace quendrix
