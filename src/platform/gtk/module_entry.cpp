// module_entry.cpp: the one symbol the binary looks up in this module.
#include "platform/gtk/gtk_host.h"

extern "C" hk::DesktopHost* harborkit_desktop_host(const hk::DesktopHost::InvokeFn* invoke) {
  if (!hk::GtkHost::open_display()) return nullptr;
  return new hk::GtkHost(*invoke);
}
