// save_alert.h: telling the user when a store cannot be saved, once per streak.
//
// A store whose file cannot be written keeps the change in memory and tries again with the
// next change. The log has every failure; the user gets one desktop notification when saving
// starts to fail, and another only after a save has worked again in between.
#pragma once

#include <atomic>
#include <string>

namespace hk {

class SaveAlert {
 public:
  explicit SaveAlert(std::string title) : title_(std::move(title)) {}
  /// A save failed; notifies with this body when the previous save worked.
  void failed(const std::string& body);
  /// A save worked: the next failure notifies again.
  void succeeded() { failing_.store(false); }

 private:
  std::string title_;
  std::atomic<bool> failing_{false};
};

}  // namespace hk
