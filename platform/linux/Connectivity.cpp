#include "platform/Connectivity.h"

#include <gio/gio.h>

namespace quendrix {

bool IsOnline() {
  // The default monitor is a process-wide singleton kept up to date by GLib (netlink here).
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  if (!monitor) return true;
  return g_network_monitor_get_network_available(monitor);
}

}  // namespace quendrix
