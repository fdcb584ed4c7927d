// save_alert.h: telling the user when a store cannot be saved, once per streak.
//
// A store whose file cannot be written keeps the change in memory and tries again with the
// next change. Each save is reported to the process-wide record (core/store_saves.h), which
// answers the command, shows every window the failure and retries at quit. The log has every
// failure; the user gets one desktop notification when saving starts to fail, and another
// only after a save has worked again in between.
#pragma once

#include <functional>
#include <string>

namespace hk {

class SaveAlert {
 public:
  /// store names the store in the record ("tasks"); title is the notification's title.
  SaveAlert(std::string store, std::string title) : store_(std::move(store)), title_(std::move(title)) {}
  /// A save failed: records the sentence and the retry, and notifies with this body when the
  /// previous save worked. A notification that cannot be shown is logged.
  void failed(const std::string& sentence, const std::string& body, std::function<void()> retry);
  /// A save worked: the failure is cleared and the next one notifies again.
  void succeeded();

 private:
  std::string store_;
  std::string title_;
};

}  // namespace hk
