#include "browser/AdvertView.h"

#include <wx/nativewin.h>
#include <wx/sizer.h>

#include <webkit2/webkit2.h>

#include "browser/WebKitEngine.h"

namespace quendrix {
namespace {

bool IsHttpUrl(const std::string& url) {
  return g_ascii_strncasecmp(url.c_str(), "http://", 7) == 0 || g_ascii_strncasecmp(url.c_str(), "https://", 8) == 0;
}

std::string RequestUri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  static_cast<AdvertView*>(self)->NewWindowRequested(RequestUri(action));
  return nullptr;  // no window: the page's own view keeps its page
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  static_cast<AdvertView*>(self)->NewWindowRequested(
      RequestUri(webkit_navigation_policy_decision_get_navigation_action(navigation)));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer) { return TRUE; }

}  // namespace

AdvertView::AdvertView(wxWindow* panel, Opener opener) : opener_(std::move(opener)) {
  WebBrowser1_ = new wxPanel(panel, wxID_ANY, wxPoint(-2, -2), wxSize(496, 150), wxBORDER_NONE);
  WebBrowser1_->SetBackgroundColour(*wxWHITE);
}

AdvertView::~AdvertView() {
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
  }
}

void AdvertView::Load(const std::string& url) {
  if (!view_) {
    WebKitSettings* settings = NewViewSettings();
    // Its windows never open: they become visits in the system browser.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedWebContext(), "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_ref_sink(view_);
    g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
    gtk_widget_show(GTK_WIDGET(view_));
    auto* native = new wxNativeWindow(WebBrowser1_, wxID_ANY, GTK_WIDGET(view_));
    native->DisableFocusFromKeyboard();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(native, 1, wxEXPAND);
    WebBrowser1_->SetSizer(sizer);
    WebBrowser1_->Layout();
  }
  webkit_web_view_load_uri(view_, url.c_str());
}

std::string AdvertView::CurrentUrl() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

void AdvertView::NewWindowRequested(const std::string& url) {
  // Anything but a web address (a local file, another program's protocol) is dropped.
  if (opener_ && IsHttpUrl(url)) opener_(url);
}

}  // namespace quendrix
