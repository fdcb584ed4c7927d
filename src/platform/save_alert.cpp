/*
 * Hands each save result to the shared record, whose answer decides whether a failure also becomes
 * a desktop notification.
 */
#include "platform/save_alert.h"

#include "core/log.h"
#include "core/store_saves.h"
#include "platform/host.h"

namespace hk {

void SaveAlert::failed(const std::string& sentence, const std::string& body, std::function<void()> retry) {
  // The failure is recorded first, so it counts even without a host.
  if (!save_failed(store_, sentence, std::move(retry)) || !has_host()) return;
  if (auto shown = host().notify(title_, body); !shown) log_line("could not show a notification: " + shown.error());
}

void SaveAlert::succeeded() { save_worked(store_); }

}  // namespace hk
