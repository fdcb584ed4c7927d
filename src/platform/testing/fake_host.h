// fake_host.h: the recording host for unit tests.
//
// It keeps every call as one line ("show main", "emit main canvas://shown true") in order,
// runs posted work when the test says so (or at once), and keeps emitted events for
// inspection. Tests script its answers through MemoryHost's setters.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/memory_host.h"

namespace hk::testing {

class FakeHost : public MemoryHost {
 public:
  struct Emitted {
    std::string label;  // "*" for emit_all
    std::string event;
    Json payload;
  };

  /// Posted work runs at once when true (the default); otherwise it waits for run_posted().
  void set_run_posted_inline(bool inline_posts);
  void post_main(std::function<void()> fn) override;
  /// Runs work posted so far; returns how many ran.
  int run_posted();

  void emit_to(const std::string& label, const std::string& event, const Json& payload) override;
  void emit_all(const std::string& event, const Json& payload) override;
  void exit(int code) override;

  // Extra menu-bar items and remote views, kept in memory; both are off until a test turns
  // them on, so that set-up under the fake starts no meter threads.
  void set_status_items(bool on);
  void set_web_views(bool on);
  bool has_status_items() override;
  std::expected<void, std::string> create_status_item(const StatusItemSpec& spec) override;
  bool has_status_item(const std::string& id) override;
  bool remove_status_item(const std::string& id) override;
  bool set_status_item_title(const std::string& id, const std::string& title) override;
  bool set_status_item_tooltip(const std::string& id, const std::string& tooltip) override;
  std::expected<void, std::string> set_status_item_icon(const std::string& id, const std::string& icon_png) override;
  std::expected<void, std::string> set_status_item_menu(const std::string& id,
                                                        const std::vector<MenuEntry>& menu) override;
  bool has_web_views() override;
  std::expected<void, std::string> create_remote_view(const RemoteViewSpec& spec) override;
  bool evaluate_script(const std::string& label, const std::string& script) override;
  bool present_remote_view(const std::string& label) override;
  bool close_remote_view(const std::string& label) override;
  bool destroy_remote_view(const std::string& label) override;
  /// The item as it stands now, or none.
  std::optional<StatusItemSpec> status_item(const std::string& id);
  /// The view as it was created, or none when it is gone.
  std::optional<RemoteViewSpec> remote_view(const std::string& label);
  /// Plays a finished load or a title change of a remote view's page (false: no such view).
  bool play_loaded(const std::string& label, const std::string& url);
  bool play_title(const std::string& label, const std::string& title);

  std::vector<std::string> calls();
  std::vector<Emitted> emitted();
  void clear();
  std::optional<int> exit_code();

 protected:
  void record(const std::string& line) override;

 private:
  bool inline_posts_ = true;
  std::vector<std::function<void()>> posted_;
  std::vector<std::string> calls_;
  std::vector<Emitted> emitted_;
  bool status_items_on_ = false, web_views_on_ = false;
  std::map<std::string, StatusItemSpec> status_items_;
  std::map<std::string, RemoteViewSpec> remote_views_;
  std::optional<int> exit_code_;
};

}  // namespace hk::testing
