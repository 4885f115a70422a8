#include "browser/WebKitEngine.h"

#include <filesystem>

namespace quendrix {
namespace {

// A runaway page gets its web process ended instead of taking the machine's memory; the next
// navigation starts a fresh one.
constexpr guint kWebProcessMemoryLimitMb = 1024;

}  // namespace

std::string ProfileFolder() {
  std::error_code ec;
  return (std::filesystem::current_path(ec) / "defaults" / "profile").string();
}

WebKitWebContext* SharedWebContext() {
  static WebKitWebContext* context = [] {
    const std::string profile = ProfileFolder();
    std::error_code ec;
    std::filesystem::create_directories(profile, ec);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", profile.c_str(), "base-cache-directory", (profile + "/cache").c_str(), nullptr);

    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, kWebProcessMemoryLimitMb);
    // Each threshold is checked against the others as it is set: highest first.
    webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    webkit_memory_pressure_settings_set_strict_threshold(memory, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.5);
    // Each poll reads the web process's whole /proc/self/smaps (about 10 ms): every 2 s that was most
    // of the CPU a static page cost. At 80 MB/s a runaway page still ends near 1.4 GB.
    webkit_memory_pressure_settings_set_poll_interval(memory, 5.0);

    auto* ctx = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(data);
    webkit_web_context_set_sandbox_enabled(ctx, TRUE);
    // One page at a time: keep as little cache as a browser that shows one document.
    webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Downloads are never wanted from a surfed site.
    g_signal_connect(ctx, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                       webkit_download_cancel(download);
                     }),
                     nullptr);
    return ctx;
  }();
  return context;
}

WebKitSettings* NewViewSettings() {
  WebKitSettings* settings = webkit_settings_new();
  // No GPU here: compositing off costs less CPU and memory on animated pages.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  return settings;
}

bool IsWebScheme(const char* uri) {
  if (!uri) return false;
  const char* schemes[] = {"http:", "https:", "file:", "about:", "data:", "blob:"};
  for (const char* s : schemes)
    if (g_ascii_strncasecmp(uri, s, strlen(s)) == 0) return true;
  return false;
}

}  // namespace quendrix
