#include "platform/save_alert.h"

#include "core/log.h"
#include "platform/host.h"

namespace hk {

void SaveAlert::failed(const std::string& body) {
  if (failing_.exchange(true) || !has_host()) return;
  if (auto shown = host().notify(title_, body); !shown) log_line("could not show a notification: " + shown.error());
}

}  // namespace hk
