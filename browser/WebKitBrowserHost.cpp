// The surf browser on WebKitGTK: our own view on the shared context, hosted in a wx window.
#include <wx/nativewin.h>

#include <webkit2/webkit2.h>

#include "browser/BrowserHost.h"
#include "browser/WebKitEngine.h"

namespace quendrix {
namespace {

class WebKitBrowserHost final : public BrowserHost {
 public:
  WebKitBrowserHost(wxWindow* parent, Handlers handlers) : handlers_(std::move(handlers)) {
    WebKitSettings* settings = NewViewSettings();
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedWebContext(), "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_ref_sink(view_);
    Connect();
    gtk_widget_show(GTK_WIDGET(view_));
    window_ = new wxNativeWindow(parent, wxID_ANY, GTK_WIDGET(view_));
    window_->DisableFocusFromKeyboard();  // no tab stop
  }

  ~WebKitBrowserHost() override {
    g_signal_handlers_disconnect_by_data(view_, this);
    webkit_web_view_stop_loading(view_);
    g_object_unref(view_);  // the native window holds its own reference until it goes
  }

  wxWindow* Window() override { return window_; }

  void Navigate(const Text& url, uint32_t, const Text& referrer, const Text&, const Text& extraHeaders) override {
    std::string uri = Cp1251ToUtf8(url);
    if (!uri.empty() && uri[0] == '/') {
      gchar* fileUri = g_filename_to_uri(uri.c_str(), nullptr, nullptr);
      if (!fileUri) return;
      uri = fileUri;
      g_free(fileUri);
    }
    WebKitURIRequest* request = webkit_uri_request_new(uri.c_str());
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    if (headers) {
      if (!referrer.empty()) soup_message_headers_replace(headers, "Referer", Cp1251ToUtf8(referrer).c_str());
      AppendHeaderBlock(headers, extraHeaders);
    }
    webkit_web_view_load_request(view_, request);
    g_object_unref(request);
  }

  std::string CurrentUrl() const override {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
  }

  void SetUserAgent(const std::string& userAgent) override {
    webkit_settings_set_user_agent(webkit_web_view_get_settings(view_), userAgent.c_str());
  }

  void SetLanguages(const std::string&, const std::vector<std::string>& languages) override {
    // The engine has no separate locale setting; pages see the first accepted language.
    std::vector<const gchar*> list;
    for (const auto& l : languages) list.push_back(l.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(SharedWebContext(), list.data());
  }

 private:
  // "Name: value" lines, each ended by CR LF (a last line without one counts too).
  static void AppendHeaderBlock(SoupMessageHeaders* headers, const Text& block) {
    size_t pos = 0;
    while (pos < block.size()) {
      size_t end = block.find("\r\n", pos);
      if (end == Text::npos) end = block.size();
      const Text line = block.substr(pos, end - pos);
      pos = end + 2;
      const size_t colon = line.find(':');
      if (colon == Text::npos || colon == 0) continue;
      Text value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      const std::string name = Cp1251ToUtf8(line.substr(0, colon));
      if (name == "Referer")
        soup_message_headers_replace(headers, name.c_str(), Cp1251ToUtf8(value).c_str());
      else
        soup_message_headers_append(headers, name.c_str(), Cp1251ToUtf8(value).c_str());
    }
  }

  void Connect() {
    g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(OnPermissionRequest), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_, "notify::estimated-load-progress", G_CALLBACK(OnProgress), this);
    g_signal_connect(view_, "mouse-target-changed", G_CALLBACK(OnMouseTarget), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_, "map", G_CALLBACK(OnMap), this);
    g_signal_connect(view_, "unmap", G_CALLBACK(OnUnmap), this);
    g_signal_connect(view_, "run-file-chooser", G_CALLBACK(OnFileChooser), this);
    g_signal_connect(view_, "print", G_CALLBACK(OnRefuse), this);
    g_signal_connect(view_, "show-notification", G_CALLBACK(OnRefuse), this);
    g_signal_connect(view_, "run-color-chooser", G_CALLBACK(OnColorChooser), this);
    g_signal_connect(view_, "authenticate", G_CALLBACK(OnAuthenticate), this);
  }

  // Pages never get a new window: window.open() returns null and nothing loads.
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    auto* host = static_cast<WebKitBrowserHost*>(self);
    if (host->handlers_.dialogsSuppressed && !host->handlers_.dialogsSuppressed()) return FALSE;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
      case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        break;
      case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        // Let the page go: a page that may not be left would stall the cycle for good.
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        break;
      default:  // an alert ends as if OK; a prompt as if cancelled (no text set)
        break;
    }
    return TRUE;
  }

  static gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
  }

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        // Links to other protocols (mail, apps) are never handed to another program.
        if (!IsWebScheme(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        return FALSE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
          webkit_policy_decision_ignore(decision);  // would be a download
          return TRUE;
        }
        return FALSE;
      }
      default:
        return FALSE;
    }
  }

  static void OnProgress(WebKitWebView* view, GParamSpec*, gpointer self) {
    auto* host = static_cast<WebKitBrowserHost*>(self);
    const int progress = static_cast<int>(webkit_web_view_get_estimated_load_progress(view) * 100.0);
    if (host->handlers_.progress) host->handlers_.progress(progress, 100);
  }

  static void OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer self) {
    auto* host = static_cast<WebKitBrowserHost*>(self);
    const char* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : "";
    if (host->handlers_.statusText) host->handlers_.statusText(wxString::FromUTF8(link ? link : ""));
  }

  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* host = static_cast<WebKitBrowserHost*>(self);
    if (!host->handlers_.statusText) return;
    const char* uri = webkit_web_view_get_uri(view);
    const wxString where = wxString::FromUTF8(uri ? uri : "");
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        host->handlers_.statusText(wxString::FromUTF8("Соединение с ") + where);
        break;
      case WEBKIT_LOAD_COMMITTED:
        host->handlers_.statusText(wxString::FromUTF8("Загрузка ") + where);
        break;
      case WEBKIT_LOAD_FINISHED:
        host->handlers_.statusText(wxString::FromUTF8("Готово"));
        break;
      default:
        break;
    }
  }

  static void OnMap(GtkWidget*, gpointer self) {
    auto* host = static_cast<WebKitBrowserHost*>(self);
    if (host->handlers_.visible) host->handlers_.visible(true);
  }
  static void OnUnmap(GtkWidget*, gpointer self) {
    auto* host = static_cast<WebKitBrowserHost*>(self);
    if (host->handlers_.visible) host->handlers_.visible(false);
  }

  static gboolean OnFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  static gboolean OnColorChooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) {
    webkit_color_chooser_request_cancel(request);
    return TRUE;
  }
  static gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
    webkit_authentication_request_cancel(request);
    return TRUE;
  }
  static gboolean OnRefuse(WebKitWebView*, gpointer, gpointer) { return TRUE; }

  Handlers handlers_;
  WebKitWebView* view_ = nullptr;
  wxNativeWindow* window_ = nullptr;
};

}  // namespace

std::unique_ptr<BrowserHost> CreateWebKitBrowserHost(wxWindow* parent, BrowserHost::Handlers handlers) {
  return std::make_unique<WebKitBrowserHost>(parent, std::move(handlers));
}

}  // namespace quendrix
