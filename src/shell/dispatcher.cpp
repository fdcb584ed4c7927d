#include "shell/dispatcher.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "core/runtime.h"
#include "shell/command_table.h"

namespace hk {
namespace {

std::optional<std::string> check_index_path(const Json& v) {
  if (!v.is_array()) return fmt::format("invalid type: {}, expected a sequence", describe_json(v));
  for (const auto& item : v) {
    std::uint64_t index = 0;
    if (auto err = read_json(item, index)) return fmt::format("{}", *err);
  }
  return std::nullopt;
}

std::optional<std::string> check_record(const Json& v, std::string_view record) {
  if (const RecordCheck* check = record_reader(record)) return (*check)(v);
  if (!v.is_object()) return fmt::format("invalid type: {}, expected struct {}", describe_json(v), record);
  return std::nullopt;
}

// Checks one present, non-null value (null is handled by the caller for "or null" kinds).
std::optional<std::string> check_value(const ArgSpec& arg, const Json& v) {
  switch (arg.kind) {
    case ArgKind::Text:
    case ArgKind::OptText: {
      std::string s;
      return read_json(v, s);
    }
    case ArgKind::Bool:
    case ArgKind::OptBool: {
      bool b = false;
      return read_json(v, b);
    }
    case ArgKind::Texts: {
      std::vector<std::string> list;
      return read_json(v, list);
    }
    case ArgKind::IndexPath:
      return check_index_path(v);
    case ArgKind::U32: {
      std::uint32_t n = 0;
      return read_json(v, n);
    }
    case ArgKind::U64: {
      std::uint64_t n = 0;
      return read_json(v, n);
    }
    case ArgKind::I64: {
      std::int64_t n = 0;
      return read_json(v, n);
    }
    case ArgKind::Number: {
      double d = 0;
      return read_json(v, d);
    }
    case ArgKind::Record:
    case ArgKind::OptRecord:
      return check_record(v, arg.record);
    case ArgKind::RecordList: {
      if (!v.is_array()) return fmt::format("invalid type: {}, expected a sequence", describe_json(v));
      for (const auto& item : v) {
        if (auto err = check_record(item, arg.record)) return err;
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// A text argument over its cap (a list: its first text over it), checked once the value
// is known to be of its kind.
std::optional<std::string> check_text_limit(const ArgSpec& arg, const Json& v) {
  if (arg.limit.max == 0) return std::nullopt;
  if (v.is_string()) return check_limit(arg.limit, v.get_ref<const std::string&>());
  if (!v.is_array()) return std::nullopt;
  for (const auto& item : v) {
    if (auto refused = check_limit(arg.limit, item.get_ref<const std::string&>())) return refused;
  }
  return std::nullopt;
}

bool is_user_sentence(std::string_view text) { return !text.empty() && text.front() >= 'A' && text.front() <= 'Z'; }

bool nullable(ArgKind kind) {
  return kind == ArgKind::OptText || kind == ArgKind::OptBool || kind == ArgKind::OptRecord;
}

CommandResult run_body(const CommandSpec& definition, const Json& args, const std::string& label) {
  if (auto checked = check_args(definition.name, args); !checked) return std::unexpected(checked.error());
  const CommandBody* body = command_body(definition.name);
  if (!body) return std::unexpected(fmt::format("{} is not built yet", definition.name));
  static const Json kEmpty = Json::object();
  Args view(args.is_object() ? args : kEmpty, label);
  try {
    return (*body)(view);
  } catch (const std::exception& e) {
    // A body that throws has a bug; the caller still gets one answer instead of a hang.
    log_line(fmt::format("command {} failed unexpectedly: {}", definition.name, e.what()));
    return std::unexpected(fmt::format("{} failed unexpectedly.", definition.name));
  }
}

// One accepted call: its reply, given at most once whoever gives it first.
struct PendingCall {
  explicit PendingCall(Reply r) : reply(std::move(r)) {}
  /// False when the call had its answer already.
  bool answer(CommandResult result) {
    if (answered.exchange(true)) return false;
    reply(std::move(result));
    return true;
  }
  Reply reply;
  std::atomic<bool> answered{false};
};

// The gate every transport call passes.
struct CallGate {
  std::mutex mutex;  // guards closed and pending; never held while a reply or a body runs
  std::condition_variable idle;
  bool closed = false;
  // Set once a quit has answered the calls in flight: a body still waiting in a queue then
  // never starts, since its caller has its answer already.
  std::atomic<bool> abandoned{false};
  std::set<std::shared_ptr<PendingCall>> pending;
};

CallGate& gate() {
  static auto* g = new CallGate;  // never destroyed: pool threads may end after main
  return *g;
}

// Held by the call's reply function, which the posted job and then the body's job carry; when
// the last copy goes the call is over. A call dropped unrun (a queue thrown away) still gets
// its answer.
struct CallTicket {
  explicit CallTicket(std::shared_ptr<PendingCall> c) : call(std::move(c)) {}
  CallTicket(const CallTicket&) = delete;
  CallTicket& operator=(const CallTicket&) = delete;
  std::shared_ptr<PendingCall> call;
  ~CallTicket() {
    (void)call->answer(std::unexpected(std::string(kQuitBeforeAnswerText)));
    CallGate& g = gate();
    std::lock_guard lock(g.mutex);
    g.pending.erase(call);
    if (g.pending.empty()) g.idle.notify_all();
  }
};

// The key under which calls of one repository take turns: the nearest folder up from cwd
// that holds a ".git" entry, spelled canonically, so that calls from two subfolders or two
// spellings of one repository share a queue. Anything else is its own key.
std::string repository_turn_key(const std::string& cwd) {
  std::error_code ec;
  std::filesystem::path at = std::filesystem::weakly_canonical(cwd, ec);
  if (ec || at.empty()) return "repo:" + cwd;
  for (std::filesystem::path up = at; !up.empty(); up = up.parent_path()) {
    if (std::filesystem::exists(up / ".git", ec)) return "repo:" + up.string();
    if (up == up.parent_path()) break;
  }
  return "repo:" + at.string();
}

}  // namespace

void accept_call(CommandCall call) {
  auto pending = std::make_shared<PendingCall>(std::move(call.reply));
  bool taken = false;
  {
    CallGate& g = gate();
    std::lock_guard lock(g.mutex);
    if (!g.closed) taken = g.pending.insert(pending).second;
  }
  if (!taken) {
    pending->answer(std::unexpected(std::string(kQuittingText)));
    return;
  }
  auto ticket = std::make_shared<CallTicket>(pending);
  call.reply = [ticket](CommandResult result) { (void)ticket->call->answer(std::move(result)); };
  post_main([call = std::move(call)]() mutable {
    std::string shown = call.name;
    auto reply = call.reply;
    if (!invoke(std::move(call))) reply(std::unexpected(unknown_command_text(shown)));
  });
}

void close_calls() {
  CallGate& g = gate();
  std::lock_guard lock(g.mutex);
  g.closed = true;
}

void open_calls() {
  CallGate& g = gate();
  std::lock_guard lock(g.mutex);
  g.closed = false;
  g.abandoned = false;
}

bool wait_for_calls(std::chrono::milliseconds limit) {
  CallGate& g = gate();
  std::unique_lock lock(g.mutex);
  return g.idle.wait_for(lock, limit, [&] { return g.pending.empty(); });
}

std::size_t answer_calls_in_flight() {
  std::vector<std::shared_ptr<PendingCall>> calls;
  {
    CallGate& g = gate();
    std::lock_guard lock(g.mutex);
    if (g.closed) g.abandoned = true;
    calls.assign(g.pending.begin(), g.pending.end());
  }
  std::size_t answered = 0;
  for (auto& call : calls) {
    if (call->answer(std::unexpected(std::string(kQuitBeforeAnswerText)))) ++answered;
  }
  return answered;
}

std::string unknown_command_text(std::string_view name) { return fmt::format("Command {} not found", name); }

std::expected<void, std::string> check_args(std::string_view command, const Json& args) {
  const CommandSpec* definition = find_command(command);
  if (!definition) return std::unexpected(unknown_command_text(command));
  if (!args.is_null() && !args.is_object() && !definition->args.empty()) {
    return std::unexpected(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                       command, definition->args.front().key));
  }
  for (const auto& arg : definition->args) {
    const Json* v = find_member(args, arg.key);
    if (!v || (v->is_null() && nullable(arg.kind))) {
      if (nullable(arg.kind)) continue;
      if (!v) {
        return std::unexpected(fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                                           arg.key, command, command, arg.key));
      }
    }
    if (auto err = check_value(arg, *v)) {
      // A record reader's fault that is a sentence for the user (a capped text's refusal)
      // is answered as it is; the reader's own texts are lower-case and name the argument.
      if (is_user_sentence(*err)) return std::unexpected(std::move(*err));
      return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", arg.key, command, *err));
    }
    if (auto refused = check_text_limit(arg, *v)) return std::unexpected(std::move(*refused));
  }
  return {};
}

bool invoke(CommandCall call) {
  const CommandSpec* definition = find_command(call.name);
  if (!definition) return false;
  if (!definition->async) {
    call.reply(run_body(*definition, call.args, call.label));
    return true;
  }
  Reply reply = call.reply;
  auto text_arg = [&call](std::string_view key) {
    const Json* v = call.args.is_object() ? find_member(call.args, key) : nullptr;
    return v && v->is_string() ? v->get<std::string>() : std::string();
  };
  std::string cwd = text_arg("cwd");
  std::string account = text_arg("account");
  auto job = [definition, call = std::move(call)]() mutable {
    if (gate().abandoned) {
      call.reply(std::unexpected(std::string(kQuitBeforeAnswerText)));
      return;
    }
    call.reply(run_body(*definition, call.args, call.label));
  };
  std::expected<void, std::string> started;
  switch (definition->lane) {
    case CallLane::Quick:
      started = try_spawn_blocking(std::move(job), Lane::Quick);
      break;
    case CallLane::Long:
      started = try_spawn_blocking(std::move(job), Lane::Long);
      break;
    case CallLane::RepoTurn:
      // Finding the repository touches the disk, so it happens on the pool; the call then
      // waits for its repository's turn in a queue, and this thread goes back to the pool.
      started = try_spawn_blocking(
          [reply, cwd = std::move(cwd), job = std::move(job)]() mutable {
            auto queued = spawn_in_turn(repository_turn_key(cwd), std::move(job));
            if (!queued) reply(std::unexpected(queued.error()));
          },
          Lane::Quick);
      break;
    case CallLane::Network:
      // A slow host holds its calls' threads for a whole time limit: they wait on a lane of
      // their own, a few per account, so neither local views nor other accounts wait on them.
      started = spawn_network_call(account.empty() ? definition->name : std::string_view(account), std::move(job));
      break;
  }
  if (!started) reply(std::unexpected(started.error()));
  return true;
}

}  // namespace hk
