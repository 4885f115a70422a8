#pragma once
// The embedded browser of the surf panel, as the main window sees it: one navigate operation, the
// member's user agent and languages, and three events. The WebKit implementation is made by
// Create(); GUI tests install a recording stand-in with SetFactory(). GUI thread only.
#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/Cp1251.h"

namespace quendrix {

class BrowserHost {
 public:
  /** Events of the browser, delivered on the GUI thread. Any may be empty. */
  struct Handlers {
    std::function<void(const wxString& text)> statusText;  ///< link under the pointer, load status
    std::function<void(int progress, int maximum)> progress;
    std::function<void(bool visible)> visible;
    /** True while script dialogs of pages must be answered at once instead of drawn. */
    std::function<bool()> dialogsSuppressed;
  };

  using Factory = std::function<std::unique_ptr<BrowserHost>(wxWindow* parent, Handlers handlers)>;

  /** The browser as a child of parent, filling it. The engine's profile lies in the current directory. */
  static std::unique_ptr<BrowserHost> Create(wxWindow* parent, Handlers handlers);
  /** Replaces the WebKit implementation (tests); an empty factory restores it. */
  static void SetFactory(Factory factory);

  virtual ~BrowserHost() = default;

  /** The window that shows the pages; its parent lays it out. */
  virtual wxWindow* Window() = 0;

  /**
   * Starts loading url (a web address or a local file path), windows-1251 text. loadFlags and
   * postData are accepted for the callers' sake; the engine takes neither. referrer, when not
   * empty, is sent as the Referer; extraHeaders is a block of "Name: value" lines ended by CR LF,
   * each added to the request as it stands (an empty value gives an empty header).
   */
  virtual void Navigate(const Text& url, uint32_t loadFlags, const Text& referrer, const Text& postData,
                        const Text& extraHeaders) = 0;

  /** The user agent every page gets from now on. */
  virtual void SetUserAgent(const std::string& userAgent) = 0;
  /** The member's locale tag and accepted languages, in order of preference. */
  virtual void SetLanguages(const std::string& localeTag, const std::vector<std::string>& languages) = 0;

  /** The address the browser shows or loads now, UTF-8; empty before the first navigation. */
  virtual std::string CurrentUrl() const = 0;

  /** The blank page: current directory + "/res/index.html". */
  static std::string BlankPagePath();
};

}  // namespace quendrix
