#pragma once
// The advert view in Panel5: a web view that loads nothing of its own and turns every attempt of
// its page to open a window into a visit in the member's system browser (http and https only).
// The engine view is made only when something is loaded, so an empty advert view costs no web
// process. GUI thread only; the panel and its children belong to the parent window.
#include <wx/panel.h>

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace quendrix {

class AdvertView {
 public:
  using Opener = std::function<void(const std::string& url)>;

  /** WebBrowser1 covers panel (-2, -2, 496 x 150); opener gets the URLs of new-window requests. */
  AdvertView(wxWindow* panel, Opener opener);
  ~AdvertView();
  AdvertView(const AdvertView&) = delete;
  AdvertView& operator=(const AdvertView&) = delete;

  /** Loads a page into the view (the client never does; tests and future adverts may). */
  void Load(const std::string& url);

  /** The URL the view shows, empty while it is empty. */
  std::string CurrentUrl() const;
  bool HasEngineView() const { return view_ != nullptr; }
  wxWindow* WebBrowser1() const { return WebBrowser1_; }

  /** A new-window request for url: handed to the system browser when it is a web address. */
  void NewWindowRequested(const std::string& url);

 private:
  wxWindow* WebBrowser1_;  ///< WebBrowser1: the visible area of the advert view
  Opener opener_;
  WebKitWebView* view_ = nullptr;
};

}  // namespace quendrix
