// Drives the real binary through the browser host: an edit made over /invoke is visible in
// the next answer and on disk.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "core/json.h"
#include "core/process.h"
#include "support/temp_home.h"

namespace hk {
namespace {
namespace fs = std::filesystem;

using testing::TempHome;

// The running binary; stopped with SIGTERM when the test ends.
class RunningApp {
 public:
  // Takes the result of Child::start whether or not it worked. Check started() before calling
  // address(), which uses the child without looking again; the destructor does nothing for a child
  // that never started.
  explicit RunningApp(std::expected<Child, SpawnError> child) : child_(std::move(child)) {}
  // The order matters: the drain thread ends only when both pipes reach their end, which takes the
  // process exiting. Joining before the signal and the wait would block for good, since its poll
  // has no timeout. There is no thread to join when address() returned none.
  ~RunningApp() {
    if (!child_) return;
    child_->signal(SIGTERM);
    child_->wait();
    if (drain_.joinable()) drain_.join();
  }

  bool started() const { return child_.has_value(); }

  // Reads standard output until the start line names the address; the rest of both pipes is
  // drained on a thread so the application never blocks on a full pipe.
  std::optional<std::string> address() {
    // Grows across reads, because the start line can arrive in pieces or behind other output; the
    // search runs over everything received so far.
    std::string out;
    std::regex line(R"(Harborkit Voza is running at (http://127\.0\.0\.1:[0-9]+/#token=[0-9a-f]+))");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each poll waits at most 200 ms, so a silent process still lets the deadline be checked about
    // five times a second.
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd fds[2] = {{child_->out_fd(), POLLIN, 0}, {child_->err_fd(), POLLIN, 0}};
      if (::poll(fds, 2, 200) < 0) break;
      char buf[4096];
      // What arrives on standard error up to the start line is kept for stderr_text(), so a failed
      // start can show the reason in the test's message. Later output is thrown away by the drain
      // thread.
      if (fds[1].revents) {
        ssize_t n = ::read(child_->err_fd(), buf, sizeof buf);
        if (n > 0) err_.append(buf, static_cast<std::size_t>(n));
      }
      if (fds[0].revents) {
        ssize_t n = ::read(child_->out_fd(), buf, sizeof buf);
        // End of file or a read error on standard output means no start line will follow, so the
        // caller gets none at once instead of waiting out the 60 seconds.
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        std::smatch m;
        if (std::regex_search(out, m, line)) {
          std::string found = m[1];
          // The descriptors are copied as plain numbers so that the thread never touches child_,
          // which the destructor uses while the thread is still running.
          int out_fd = child_->out_fd(), err_fd = child_->err_fd();
          drain_ = std::thread([out_fd, err_fd] {
            char sink[4096];
            pollfd p[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
            int open = 2;
            while (open > 0 && ::poll(p, 2, -1) > 0) {
              for (auto& f : p) {
                if (f.fd >= 0 && f.revents && ::read(f.fd, sink, sizeof sink) <= 0) {
                  // poll skips an entry whose descriptor is negative. A closed pipe would
                  // otherwise report a hang-up on each call and spin the loop; once both are
                  // closed, open goes from 2 to 0 and the thread ends.
                  f.fd = -1;
                  --open;
                }
              }
            }
          });
          return found;
        }
      }
    }
    return std::nullopt;
  }
  const std::string& stderr_text() const { return err_; }

 private:
  std::expected<Child, SpawnError> child_;
  std::thread drain_;
  std::string err_;
};

// Gives a lost connection the same shape as a refused command, so callers check "ok" alone and the
// failed assertion prints the cause. The HTTP status is not looked at.
Json invoke(httplib::Client& client, const std::string& token, const std::string& cmd, const Json& args) {
  Json body = {{"cmd", cmd}, {"args", args}, {"window", "main"}};
  auto res = client.Post("/invoke", {{"X-Harborkit-Token", token}}, body.dump(), "application/json");
  if (!res) return Json{{"ok", false}, {"error", "no answer"}};
  return Json::parse(res->body);
}

TEST(ConfigThroughBrowserHost, AddedItemIsInTheNextAnswerAndOnDisk) {
  TempHome home;
  fs::path binary = fs::path(HK_BINARY_DIR) / "src" / "shell" / "harborkit";
  ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
  ProcessOptions options;
  options.argv = {binary.string(), "--browser"};
  options.cwd = home.root();
  options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  RunningApp app(Child::start(options));
  ASSERT_TRUE(app.started());
  auto address = app.address();
  ASSERT_TRUE(address.has_value()) << app.stderr_text();
  std::smatch m;
  std::regex parts(R"(http://127\.0\.0\.1:([0-9]+)/#token=([0-9a-f]+))");
  ASSERT_TRUE(std::regex_match(*address, m, parts));
  httplib::Client client("127.0.0.1", std::stoi(m[1]));
  std::string token = m[2];

  // The title has blanks around it and the alias a capital letter on purpose: the checks below
  // expect "From the browser" and "fb", the tidied forms.
  Json item = {{"type", "url"}, {"title", "  From the browser "}, {"url", "https://example.com/b"}, {"alias", "Fb"}};
  Json added = invoke(client, token, "add_tray_item", {{"item", item}, {"parent", Json::array()}, {"folder", nullptr}});
  ASSERT_EQ(added["ok"], true) << added.dump();
  EXPECT_EQ(added["value"]["items"].back()["title"], "From the browser");

  Json tray = invoke(client, token, "get_tray_config", Json::object());
  ASSERT_EQ(tray["ok"], true) << tray.dump();
  // Comparing the compact text also pins the order of the keys and shows that fields the item does
  // not use are left out.
  EXPECT_EQ(to_compact(tray["value"]["items"].back()),
            R"({"type":"url","title":"From the browser","alias":"fb","url":"https://example.com/b"})");
  EXPECT_EQ(tray["value"]["source"], "default");
  EXPECT_EQ(tray["value"]["firstRun"], true);
  fs::path on_disk = home.config() / "config.json";
  EXPECT_EQ(tray["value"]["path"], on_disk.string());

  auto saved = parse_json(testing::read_text(on_disk));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ((*saved)["items"].back()["alias"], "fb");
  EXPECT_EQ((*saved)["items"].back()["title"], "From the browser");

  // A refused edit answers the sentence and leaves the file as it was.
  std::string before = testing::read_text(on_disk);
  // "FB" differs from the stored "fb" only in case, so the refusal shows that aliases are compared
  // after lowering. The error names the item holding the alias by its title.
  Json refused = invoke(client, token, "add_tray_item",
                        {{"item", {{"type", "url"}, {"title", "Again"}, {"url", "x"}, {"alias", "FB"}}},
                         {"parent", Json::array()},
                         {"folder", nullptr}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "the alias fb is already used by From the browser");
  EXPECT_EQ(testing::read_text(on_disk), before);
}

}  // namespace
}  // namespace hk
